#pragma once

#include <functional>

// Hands `take` each name in the folder open as `folder`, "." and ".." left out, until it
// answers false. The folder is read through a descriptor of its own, so `folder` stays where
// it was. False when it cannot be read.
bool forEachName(int folder, const std::function<bool(const char *name)> &take);
