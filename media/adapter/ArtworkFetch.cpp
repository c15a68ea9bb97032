// pelmora-nowplaying-artwork URL MAXBYTES: fetches a player's artwork over http(s) for the
// now-playing adapter, which starts it per URL. The bytes go to standard output only once
// all of them have come; any failure writes nothing and exits 1.
#include "platform/WriteAll.h"

#include <curl/curl.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace {

struct Body {
    std::string bytes;
    size_t max = 0;
};

size_t append(char *data, size_t size, size_t count, void *userdata)
{
    auto *body = static_cast<Body *>(userdata);
    const size_t n = size * count;
    if (body->bytes.size() + n > body->max)
        return 0; // too big: the transfer fails
    body->bytes.append(data, n);
    return n;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3)
        return 2;
    Body body;
    body.max = std::strtoull(argv[2], nullptr, 10);
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
        return 1;
    CURL *curl = curl_easy_init();
    if (!curl)
        return 1;
    curl_easy_setopt(curl, CURLOPT_URL, argv[1]);
    // Artwork comes over http(s) only, redirects included; never file: or anything else.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // A server that goes quiet for 5 s is given up on; a slow but moving one is not.
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, 5000L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 5L);
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(body.max));
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "pelmora-island");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &append);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    const CURLcode result = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    if (result != CURLE_OK || body.bytes.empty())
        return 1;
    return pelmora::writeAll(STDOUT_FILENO, body.bytes.data(), body.bytes.size()) == 0 ? 0 : 1;
}
