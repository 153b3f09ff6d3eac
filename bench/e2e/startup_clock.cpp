// Preloaded into the scraper by the end-to-end benchmark (LD_PRELOAD) to split
// the time from process start to the "URL:" prompt: it clocks the OpenSSL
// calls of the TLS set-up and stops the clock at the first write to standard
// output, then writes one line of figures (nanoseconds) to the file named by
// STARTUP_CLOCK_OUT. STARTUP_CLOCK_SPAWN_NS carries the CLOCK_MONOTONIC time
// at which the benchmark spawned the process. Only the benchmark sets these.
#include <dlfcn.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

enum Phase { phInit, phContext, phCaStore, phCount };

std::int64_t nowNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

std::int64_t loadedAt = 0;
std::int64_t spent[phCount] = {};
int depth = 0;  // OpenSSL calls itself; only the outermost call is clocked
bool reported = false;

template <typename F>
F realFunction(const char* name) {
  void* symbol = dlsym(RTLD_NEXT, name);
  if (!symbol) std::abort();
  return reinterpret_cast<F>(symbol);
}

// Runs `call` and books its time to `phase` unless it is nested in another
// clocked call.
template <typename Call>
auto clocked(Phase phase, Call call) {
  std::int64_t start = depth == 0 ? nowNs() : 0;
  ++depth;
  auto result = call();
  --depth;
  if (depth == 0) spent[phase] += nowNs() - start;
  return result;
}

void report(std::int64_t promptAt) {
  reported = true;
  const char* path = std::getenv("STARTUP_CLOCK_OUT");
  if (!path) return;
  const char* spawn = std::getenv("STARTUP_CLOCK_SPAWN_NS");
  long long spawnedAt = spawn ? std::atoll(spawn) : 0;
  char text[256];
  int n = std::snprintf(text, sizeof text,
                        "spawn_to_load %lld load_to_prompt %lld init %lld context %lld "
                        "ca_store %lld\n",
                        spawnedAt ? static_cast<long long>(loadedAt) - spawnedAt : -1LL,
                        static_cast<long long>(promptAt - loadedAt),
                        static_cast<long long>(spent[phInit]),
                        static_cast<long long>(spent[phContext]),
                        static_cast<long long>(spent[phCaStore]));
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || n <= 0) return;
  using WriteFn = ssize_t (*)(int, const void*, size_t);
  static WriteFn realWrite = realFunction<WriteFn>("write");
  realWrite(fd, text, static_cast<size_t>(n));
  close(fd);
}

__attribute__((constructor)) void markLoaded() { loadedAt = nowNs(); }

}  // namespace

extern "C" {

ssize_t write(int fd, const void* bytes, size_t count) {
  using Fn = ssize_t (*)(int, const void*, size_t);
  static Fn real = realFunction<Fn>("write");
  if (fd == STDOUT_FILENO && !reported) report(nowNs());
  return real(fd, bytes, count);
}

int OPENSSL_init_ssl(std::uint64_t options, const void* settings) {
  using Fn = int (*)(std::uint64_t, const void*);
  static Fn real = realFunction<Fn>("OPENSSL_init_ssl");
  return clocked(phInit, [&] { return real(options, settings); });
}

void* SSL_CTX_new(const void* method) {
  using Fn = void* (*)(const void*);
  static Fn real = realFunction<Fn>("SSL_CTX_new");
  return clocked(phContext, [&] { return real(method); });
}

int SSL_CTX_set_cipher_list(void* context, const char* list) {
  using Fn = int (*)(void*, const char*);
  static Fn real = realFunction<Fn>("SSL_CTX_set_cipher_list");
  return clocked(phContext, [&] { return real(context, list); });
}

int SSL_CTX_set_ciphersuites(void* context, const char* list) {
  using Fn = int (*)(void*, const char*);
  static Fn real = realFunction<Fn>("SSL_CTX_set_ciphersuites");
  return clocked(phContext, [&] { return real(context, list); });
}

int SSL_CTX_load_verify_locations(void* context, const char* file, const char* directory) {
  using Fn = int (*)(void*, const char*, const char*);
  static Fn real = realFunction<Fn>("SSL_CTX_load_verify_locations");
  return clocked(phCaStore, [&] { return real(context, file, directory); });
}

}  // extern "C"
