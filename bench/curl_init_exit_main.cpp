// The start-up yardstick: a program that sets up libcurl, as the service does first, and exits.
#include <curl/curl.h>

int main() {
  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return 1;
  curl_global_cleanup();
  return 0;
}
