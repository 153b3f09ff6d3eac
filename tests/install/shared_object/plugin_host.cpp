// plugin_host PLUGIN PAGE
//
// Loads the shared object PLUGIN with dlopen and has it read the page in
// PAGE: on this thread, then on two threads at once together with a page
// nested 300 elements deep (each thread has its own chain of call frames
// in the shared object's thread-local storage), then once more nested past
// the depth limit: the reader's CallDepthError is caught here as a
// scraper::Error. Then it unloads the plugin, checks that it is gone, and
// does it all once more.
#include <dlfcn.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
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

// One round: loads the plugin, runs it as above, unloads it and returns
// what it printed; the process ends when the plugin cannot be loaded or
// stays loaded after dlclose.
std::string runPlugin(const char* path, const std::string& page) {
  void* plugin = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (plugin == nullptr) {
    std::cerr << "plugin_host: " << dlerror() << "\n";
    std::exit(1);
  }
  const auto hrefs = symbol<HrefsFunction>(plugin, "pagePluginHrefs");
  const auto raise = symbol<RaiseFunction>(plugin, "pagePluginRaise");
  std::ostringstream out;

  std::string links;
  hrefs(page, links);
  out << links;

  std::string deep;
  for (int i = 0; i < 300; ++i) deep += "<div>";
  deep += "<a href=\"/deep\">deep</a>";
  std::string onThread, deepLinks;
  std::thread first([&] { hrefs(page, onThread); });
  std::thread second([&] { hrefs(deep, deepLinks); });
  first.join();
  second.join();
  out << "on two threads: " << (onThread == links ? "the same links" : "other links") << ", " << deepLinks;

  try {
    raise(page);
    out << "nothing raised\n";
  } catch (const scraper::Error& error) {
    out << "caught " << error.kindName() << ": " << error.message() << "\n";
  }
  dlclose(plugin);
  // A symbol the dynamic loader keeps unique across objects (STB_GNU_UNIQUE)
  // would pin the plugin in memory: it must be gone.
  if (void* still = dlopen(path, RTLD_NOW | RTLD_NOLOAD); still != nullptr) {
    std::cerr << "plugin_host: the plugin is still loaded after dlclose\n";
    std::exit(1);
  }
  return out.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: plugin_host PLUGIN PAGE\n";
    return 2;
  }
  std::ifstream file(argv[2], std::ios::binary);
  const std::string page{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  const std::string once = runPlugin(argv[1], page);
  std::cout << once;
  std::cout << "loaded again: " << (runPlugin(argv[1], page) == once ? "the same output" : "other output")
            << "\n";
  return 0;
}
