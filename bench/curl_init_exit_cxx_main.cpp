// The start-up yardstick in C++: libcurl set up by a program that needs the C++ runtime, as the
// service does, so the two differ only in what the service itself does.
#include <curl/curl.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  const std::string name = argc > 0 ? argv[0] : "";
  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    std::fprintf(stderr, "%s: curl_global_init failed\n", name.c_str());
    return 1;
  }
  curl_global_cleanup();
  return 0;
}
