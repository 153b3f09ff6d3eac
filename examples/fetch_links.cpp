// fetch_links URL [TIMEOUT_MS]
//
// Fetches the page at URL (http or https, redirects followed) and prints
// the href of every a element in it, one a line. Every network wait is
// limited to TIMEOUT_MS milliseconds (10000 when not given; -1 waits
// without limit). A failure prints its kind and message on standard error
// and ends with status 1.
#include <cstdlib>
#include <iostream>
#include <string>

#include "scraper/fetch.h"
#include "scraper/html.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::cerr << "usage: fetch_links URL [TIMEOUT_MS]\n";
    return 2;
  }
  const int timeoutMs = argc == 3 ? std::atoi(argv[2]) : 10000;
  try {
    // Every other setting keeps its default: https addresses use the
    // default TLS context, up to five redirects are followed.
    scraper::FetchClient client = scraper::newHttpClient({.timeoutMs = timeoutMs});
    const std::string page = client.getContent(argv[1]);
    client.close();

    const scraper::XmlNode root = scraper::parseHtml(page);
    for (const scraper::XmlNode& link : scraper::findAll(root, "a")) {
      if (const auto href = scraper::getValue(scraper::attrs(link), "href")) {
        std::cout << *href << "\n";
      }
    }
  } catch (const scraper::HttpRequestError& e) {
    std::cerr << "fetch_links: the server answered " << e.statusCode() << " (" << e.message()
              << ")\n";
    return 1;
  } catch (const scraper::Error& e) {
    std::cerr << "fetch_links: " << e.kindName() << ": " << e.message() << "\n";
    return 1;
  }
  return 0;
}
