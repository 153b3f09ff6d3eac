// plugin_host PLUGIN PAGE
//
// Loads the shared object PLUGIN with dlopen and has it read the page in
// PAGE: on this thread, then on two threads at once together with a page
// nested 300 elements deep (each thread has its own chain of call frames
// in the shared object's thread-local storage), then once more nested past
// the depth limit: the reader's CallDepthError is caught here as a
// scraper::Error.
#include <dlfcn.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>

#include "scraper/runtime/error.h"

namespace {

using HrefsFunction = void (*)(std::string_view, std::string&);
using RaiseFunction = void (*)(std::string_view);

template <typename Function>
Function symbol(void* plugin, const char* name) {
  void* address = dlsym(plugin, name);
  if (address == nullptr) {
    std::cerr << "plugin_host: no " << name << " in the plugin\n";
    std::exit(1);
  }
  return reinterpret_cast<Function>(address);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: plugin_host PLUGIN PAGE\n";
    return 2;
  }
  void* plugin = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (plugin == nullptr) {
    std::cerr << "plugin_host: " << dlerror() << "\n";
    return 1;
  }
  const auto hrefs = symbol<HrefsFunction>(plugin, "pagePluginHrefs");
  const auto raise = symbol<RaiseFunction>(plugin, "pagePluginRaise");
  std::ifstream file(argv[2], std::ios::binary);
  const std::string page{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};

  std::string links;
  hrefs(page, links);
  std::cout << links;

  std::string deep;
  for (int i = 0; i < 300; ++i) deep += "<div>";
  deep += "<a href=\"/deep\">deep</a>";
  std::string onThread, deepLinks;
  std::thread first([&] { hrefs(page, onThread); });
  std::thread second([&] { hrefs(deep, deepLinks); });
  first.join();
  second.join();
  std::cout << "on two threads: " << (onThread == links ? "the same links" : "other links")
            << ", " << deepLinks;

  try {
    raise(page);
    std::cout << "nothing raised\n";
  } catch (const scraper::Error& error) {
    std::cout << "caught " << error.kindName() << ": " << error.message() << "\n";
  }
  dlclose(plugin);
  return 0;
}
