#!/usr/bin/perl
# Hands the island's call over to the now-playing adapter program. The program replaces this
# process (no child, no shell), so the island's pipes and signals reach the adapter itself.
#
#   nowplaying-adapter.pl FRAMEWORK stream        runs FRAMEWORK/pelmora-nowplaying-adapter stream
#   nowplaying-adapter.pl FRAMEWORK CLIENT test   runs CLIENT test
#
# Paths must be absolute: they come from the island's own folder, never from PATH or the
# working folder. A wrong call or a failed hand-over exits with 2, because 1 is the test
# client's answer "no now-playing source here" and must mean nothing else.
use strict;
use warnings;

sub fail {
    print STDERR "nowplaying-adapter.pl: @_\n";
    exit 2;
}

my ($prog, $mode);
if (@ARGV == 2 && $ARGV[1] eq 'stream') {
    ($prog, $mode) = ("$ARGV[0]/pelmora-nowplaying-adapter", 'stream');
} elsif (@ARGV == 3 && $ARGV[2] eq 'test') {
    ($prog, $mode) = ($ARGV[1], 'test');
} else {
    fail('usage: nowplaying-adapter.pl FRAMEWORK stream | nowplaying-adapter.pl FRAMEWORK CLIENT test');
}
fail("not an absolute path: $prog") unless $prog =~ m{^/};

{
    no warnings 'exec'; # our own message below says it
    exec {$prog} $prog, $mode;
}
fail("cannot run $prog: $!");
