#include "NFilterLibrary.h"

#include <libavfilter/version_major.h>

#include <dlfcn.h>

#include <future>
#include <mutex>

namespace {

// The names the library goes by: the versioned one of the headers on Linux, the plain
// one where the platform packs libraries without versions (Android).
#define NFILTER_TEXT(x) #x
#define NFILTER_VERSION_TEXT(x) NFILTER_TEXT(x)
const char* const kLibraryNames[] = {"libavfilter.so." NFILTER_VERSION_TEXT(LIBAVFILTER_VERSION_MAJOR), "libavfilter.so"};
#undef NFILTER_VERSION_TEXT
#undef NFILTER_TEXT

template <class Function>
bool resolve(void* handle, const char* name, Function* out) {
  *out = reinterpret_cast<Function>(dlsym(handle, name));
  return *out != nullptr;
}

}  // namespace

namespace {
// The load, begun once; at the process's end its destructor waits for a load still under
// way rather than leave the thread running.
std::shared_future<const NFilterLibrary*>& loading() {
  static std::shared_future<const NFilterLibrary*> future;
  return future;
}
std::once_flag load_started;
}  // namespace

void NFilterLibrary::preload() {
  std::call_once(load_started, [] {
    loading() = std::async(std::launch::async, []() -> const NFilterLibrary* {
      static NFilterLibrary library;
      return library.load() ? &library : nullptr;
    });
  });
}

const NFilterLibrary* NFilterLibrary::get() {
  preload();
  return loading().get();
}

bool NFilterLibrary::load() {
  void* handle = nullptr;
  for (const char* name : kLibraryNames) {
    handle = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (handle) break;
  }
  if (!handle) return false;
  return resolve(handle, "avfilter_graph_alloc", &graph_alloc) && resolve(handle, "avfilter_graph_free", &graph_free) &&
         resolve(handle, "avfilter_get_by_name", &get_by_name) &&
         resolve(handle, "avfilter_graph_create_filter", &graph_create_filter) &&
         resolve(handle, "avfilter_link", &link) && resolve(handle, "avfilter_graph_config", &graph_config) &&
         resolve(handle, "av_buffersrc_add_frame", &buffersrc_add_frame) &&
         resolve(handle, "av_buffersink_get_frame", &buffersink_get_frame);
}
