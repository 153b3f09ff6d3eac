// A fault injector loaded into the program under test with LD_PRELOAD.
//
// It takes the place of the C library's allocation functions and of read,
// write, recv, send, connect, socket, getaddrinfo, the open family and
// poll, and counts the calls of each kind that the program and its
// libraries make from the start of main on. SCRAPER_FAULT_PLAN says what
// to do:
//
//   count              count only; the counts are written at exit
//   <kind>:once:<n>    the n-th call of that kind fails
//   <kind>:from:<n>    the n-th call and every later one fail
//   <kind>:eintr:<n>   the n-th call returns EINTR without doing anything
//                      (a connect is made and then reported as interrupted,
//                      as an interrupted connect goes on in the background)
//
// Kinds: alloc read write recv send connect socket getaddrinfo open poll.
// SCRAPER_FAULT_LOG names the file that gets the counts ("<kind> <count>"
// lines, and "resolver-alloc <count>" for the allocations left alone, see
// below) or one line per injected fault ("<kind> <n> fd=<fd>").
//
// What it cannot see: calls the C library makes to itself (its stdio
// reading standard input, the resolver opening /etc/hosts) do not pass
// through the dynamic symbol table. Calls before main (the dynamic loader,
// constructors) are neither counted nor failed: nothing the program does
// could answer them. Nor are allocations made inside getaddrinfo (the
// resolver itself crashes on some of them); getaddrinfo as a whole is
// still failed in its turn.
//
// The shim allocates nothing and uses no C++ run-time library: it must
// work inside the allocator's own callers.
// Both names of each open function (open and open64, ...) are defined
// here, each under its own name: 64-bit file offsets must not rename one
// into the other.
#undef _FILE_OFFSET_BITS
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* old, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
}

namespace {

enum Kind { kAlloc, kRead, kWrite, kRecv, kSend, kConnect, kSocket, kGetaddrinfo, kOpen, kPoll, kKinds };
const char* const kKindNames[kKinds] = {"alloc",   "read",   "write",       "recv", "send",
                                        "connect", "socket", "getaddrinfo", "open", "poll"};

enum Mode { mCount, mOnce, mFrom, mEintr };

enum Verdict { vPass, vFail, vEintr };

struct Plan {
  Mode mode = mCount;
  int kind = -1;
  unsigned long at = 0;
};

Plan gPlan;
bool gActive = false;  // main has started
unsigned long gCalls[kKinds];
// Allocations inside the resolver are counted apart and never failed: the
// C library's own resolver (glibc 2.36) dereferences a null pointer or
// fails an assertion when some of them fail, which no caller can answer.
int gInResolver = 0;
unsigned long gResolverAllocations = 0;
int gLog = -1;

// Writes with the system call itself, so that the shim's own output is
// never counted or failed.
void rawWrite(int fd, const char* text, size_t size) {
  while (size > 0) {
    long n = syscall(SYS_write, fd, text, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text += n;
    size -= static_cast<size_t>(n);
  }
}

size_t appendText(char* at, const char* text) {
  size_t n = strlen(text);
  memcpy(at, text, n);
  return n;
}

size_t appendNumber(char* at, long value) {
  char digits[24];
  size_t n = 0;
  bool negative = value < 0;
  unsigned long magnitude = negative ? 0UL - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  size_t written = 0;
  if (negative) at[written++] = '-';
  while (n > 0) at[written++] = digits[--n];
  return written;
}

void logInjection(int kind, unsigned long call, int fd) {
  if (gLog < 0) return;
  char line[96];
  size_t n = appendText(line, kKindNames[kind]);
  line[n++] = ' ';
  n += appendNumber(line + n, static_cast<long>(call));
  n += appendText(line + n, " fd=");
  n += appendNumber(line + n, fd);
  line[n++] = '\n';
  rawWrite(gLog, line, n);
}

// Counts one call of `kind` on `fd` (-1 when it has none) and says what
// becomes of it.
Verdict consider(int kind, int fd = -1) {
  if (!gActive) return vPass;
  if (kind == kAlloc && gInResolver > 0) {
    ++gResolverAllocations;
    return vPass;
  }
  unsigned long call = __atomic_add_fetch(&gCalls[kind], 1, __ATOMIC_RELAXED);
  if (gPlan.mode == mCount || kind != gPlan.kind) return vPass;
  bool hit = gPlan.mode == mFrom ? call >= gPlan.at : call == gPlan.at;
  if (!hit) return vPass;
  logInjection(kind, call, fd);
  return gPlan.mode == mEintr ? vEintr : vFail;
}

template <typename Function>
Function next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

using Start = int (*)(int (*)(int, char**, char**), int, char**, void (*)(), void (*)(),
                      void (*)(), void*);
using Read = ssize_t (*)(int, void*, size_t);
using Write = ssize_t (*)(int, const void*, size_t);
using Recv = ssize_t (*)(int, void*, size_t, int);
using Send = ssize_t (*)(int, const void*, size_t, int);
using Connect = int (*)(int, const struct sockaddr*, socklen_t);
using Socket = int (*)(int, int, int);
using Resolve = int (*)(const char*, const char*, const struct addrinfo*, struct addrinfo**);
using Poll = int (*)(struct pollfd*, nfds_t, int);
using Open = int (*)(const char*, int, ...);
using OpenAt = int (*)(int, const char*, int, ...);
using OpenFile = FILE* (*)(const char*, const char*);

// The C library's own functions, looked up before main (looking one up
// allocates, and from main on an allocation may be made to fail). A call
// made before the shim's constructor looks its function up on the spot.
struct Real {
  Start start;
  Read read;
  Write write;
  Recv recv;
  Send send;
  Connect connect;
  Socket socket;
  Resolve getaddrinfo;
  Poll poll;
  Open open;
  Open open64;
  OpenAt openat;
  OpenAt openat64;
  OpenFile fopen;
} gReal;

template <typename Function>
Function real(Function& slot, const char* name) {
  if (slot == nullptr) slot = next<Function>(name);
  return slot;
}

#define SCRAPER_REAL(name) real(gReal.name, #name)

void lookUpReal() {
  SCRAPER_REAL(read);
  SCRAPER_REAL(write);
  SCRAPER_REAL(recv);
  SCRAPER_REAL(send);
  SCRAPER_REAL(connect);
  SCRAPER_REAL(socket);
  SCRAPER_REAL(getaddrinfo);
  SCRAPER_REAL(poll);
  SCRAPER_REAL(open);
  SCRAPER_REAL(open64);
  SCRAPER_REAL(openat);
  SCRAPER_REAL(openat64);
  SCRAPER_REAL(fopen);
}

unsigned long parseNumber(const char* text) {
  unsigned long value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) value = value * 10 + static_cast<unsigned long>(*text - '0');
  return value;
}

void readPlan() {
  const char* plan = getenv("SCRAPER_FAULT_PLAN");
  if (const char* log = getenv("SCRAPER_FAULT_LOG")) {
    int fd = static_cast<int>(syscall(SYS_openat, AT_FDCWD, log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
    if (fd >= 0) {
      // Out of the way of the descriptors the program numbers itself.
      int high = fcntl(fd, F_DUPFD_CLOEXEC, 900);
      if (high >= 0) {
        syscall(SYS_close, fd);
        fd = high;
      }
      gLog = fd;
    }
  }
  if (plan == nullptr || strcmp(plan, "count") == 0) return;
  for (int k = 0; k < kKinds; ++k) {
    size_t n = strlen(kKindNames[k]);
    if (strncmp(plan, kKindNames[k], n) != 0 || plan[n] != ':') continue;
    const char* mode = plan + n + 1;
    const char* colon = strchr(mode, ':');
    if (colon == nullptr) return;
    size_t length = static_cast<size_t>(colon - mode);
    if (length == 4 && strncmp(mode, "once", 4) == 0) gPlan.mode = mOnce;
    else if (length == 4 && strncmp(mode, "from", 4) == 0) gPlan.mode = mFrom;
    else if (length == 5 && strncmp(mode, "eintr", 5) == 0) gPlan.mode = mEintr;
    else return;
    gPlan.kind = k;
    gPlan.at = parseNumber(colon + 1);
    return;
  }
}

__attribute__((constructor)) void startShim() {
  readPlan();
  lookUpReal();
}

__attribute__((destructor)) void endShim() {
  if (gLog < 0 || gPlan.mode != mCount) return;
  char text[(kKinds + 1) * 40];
  size_t n = 0;
  for (int k = 0; k < kKinds; ++k) {
    n += appendText(text + n, kKindNames[k]);
    text[n++] = ' ';
    n += appendNumber(text + n, static_cast<long>(gCalls[k]));
    text[n++] = '\n';
  }
  n += appendText(text + n, "resolver-alloc ");
  n += appendNumber(text + n, static_cast<long>(gResolverAllocations));
  text[n++] = '\n';
  rawWrite(gLog, text, n);
}


using Main = int (*)(int, char**, char**);
Main gMain = nullptr;

int countedMain(int argc, char** argv, char** envp) {
  gActive = true;
  return gMain(argc, argv, envp);
}

// An injected failure of a call that returns -1 and sets errno.
long failWith(Verdict verdict, int error) {
  errno = verdict == vEintr ? EINTR : error;
  return -1;
}

}  // namespace

extern "C" {

// The program's main runs counted.
int __libc_start_main(Main main, int argc, char** argv, void (*init)(), void (*fini)(),
                      void (*rtldFini)(), void* stackEnd) {
  gMain = main;
  Start start = gReal.start != nullptr ? gReal.start : (gReal.start = next<Start>("__libc_start_main"));
  return start(countedMain, argc, argv, init, fini, rtldFini, stackEnd);
}

void* malloc(size_t size) noexcept {
  if (consider(kAlloc) != vPass) {
    errno = ENOMEM;
    return nullptr;
  }
  return __libc_malloc(size);
}

void* calloc(size_t count, size_t size) noexcept {
  if (consider(kAlloc) != vPass) {
    errno = ENOMEM;
    return nullptr;
  }
  return __libc_calloc(count, size);
}

void* realloc(void* old, size_t size) noexcept {
  // A realloc to size 0 frees and cannot fail.
  if ((old == nullptr || size != 0) && consider(kAlloc) != vPass) {
    errno = ENOMEM;
    return nullptr;
  }
  return __libc_realloc(old, size);
}

void* reallocarray(void* old, size_t count, size_t size) noexcept {
  size_t total;
  if (__builtin_mul_overflow(count, size, &total)) {
    errno = ENOMEM;
    return nullptr;
  }
  return realloc(old, total);
}

void* memalign(size_t alignment, size_t size) noexcept {
  if (consider(kAlloc) != vPass) {
    errno = ENOMEM;
    return nullptr;
  }
  return __libc_memalign(alignment, size);
}

void* aligned_alloc(size_t alignment, size_t size) noexcept { return memalign(alignment, size); }

int posix_memalign(void** result, size_t alignment, size_t size) noexcept {
  if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
  if (consider(kAlloc) != vPass) return ENOMEM;
  void* p = __libc_memalign(alignment, size);
  if (p == nullptr) return ENOMEM;
  *result = p;
  return 0;
}

void* valloc(size_t size) noexcept { return memalign(static_cast<size_t>(sysconf(_SC_PAGESIZE)), size); }

void* pvalloc(size_t size) noexcept {
  size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  return memalign(page, (size + page - 1) / page * page);
}

ssize_t read(int fd, void* into, size_t size) {
  Verdict v = consider(kRead, fd);
  if (v != vPass) return failWith(v, EIO);
  return SCRAPER_REAL(read)(fd, into, size);
}

ssize_t write(int fd, const void* data, size_t size) {
  Verdict v = consider(kWrite, fd);
  if (v != vPass) return failWith(v, EIO);
  return SCRAPER_REAL(write)(fd, data, size);
}

ssize_t recv(int fd, void* into, size_t size, int flags) {
  Verdict v = consider(kRecv, fd);
  if (v != vPass) return failWith(v, ENOMEM);
  return SCRAPER_REAL(recv)(fd, into, size, flags);
}

ssize_t send(int fd, const void* data, size_t size, int flags) {
  Verdict v = consider(kSend, fd);
  if (v != vPass) return failWith(v, ENOMEM);
  return SCRAPER_REAL(send)(fd, data, size, flags);
}

int connect(int fd, const struct sockaddr* address, socklen_t length) {
  Verdict v = consider(kConnect, fd);
  if (v == vFail) return static_cast<int>(failWith(v, ENETUNREACH));
  int result = SCRAPER_REAL(connect)(fd, address, length);
  if (v == vEintr && result == 0) return static_cast<int>(failWith(v, 0));
  return result;
}

int socket(int domain, int type, int protocol) noexcept {
  if (consider(kSocket) != vPass) return static_cast<int>(failWith(vFail, EMFILE));
  return SCRAPER_REAL(socket)(domain, type, protocol);
}

int getaddrinfo(const char* node, const char* service, const struct addrinfo* hints,
                struct addrinfo** found) {
  if (consider(kGetaddrinfo) != vPass) return EAI_AGAIN;
  ++gInResolver;
  int result = SCRAPER_REAL(getaddrinfo)(node, service, hints, found);
  --gInResolver;
  return result;
}

int poll(struct pollfd* fds, nfds_t count, int timeoutMs) {
  Verdict v = consider(kPoll);
  if (v != vPass) return static_cast<int>(failWith(v, ENOMEM));
  return SCRAPER_REAL(poll)(fds, count, timeoutMs);
}

// The open family: each carries a mode only when it creates.
static mode_t creationMode(int flags, va_list rest) {
  return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(rest, int)) : 0;
}

int open(const char* path, int flags, ...) {
  va_list rest;
  va_start(rest, flags);
  mode_t mode = creationMode(flags, rest);
  va_end(rest);
  if (consider(kOpen) != vPass) return static_cast<int>(failWith(vFail, EMFILE));
  return SCRAPER_REAL(open)(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  va_list rest;
  va_start(rest, flags);
  mode_t mode = creationMode(flags, rest);
  va_end(rest);
  if (consider(kOpen) != vPass) return static_cast<int>(failWith(vFail, EMFILE));
  return SCRAPER_REAL(open64)(path, flags, mode);
}

int openat(int directory, const char* path, int flags, ...) {
  va_list rest;
  va_start(rest, flags);
  mode_t mode = creationMode(flags, rest);
  va_end(rest);
  if (consider(kOpen) != vPass) return static_cast<int>(failWith(vFail, EMFILE));
  return SCRAPER_REAL(openat)(directory, path, flags, mode);
}

int openat64(int directory, const char* path, int flags, ...) {
  va_list rest;
  va_start(rest, flags);
  mode_t mode = creationMode(flags, rest);
  va_end(rest);
  if (consider(kOpen) != vPass) return static_cast<int>(failWith(vFail, EMFILE));
  return SCRAPER_REAL(openat64)(directory, path, flags, mode);
}

FILE* fopen(const char* path, const char* mode) {
  if (consider(kOpen) != vPass) {
    errno = EMFILE;
    return nullptr;
  }
  return SCRAPER_REAL(fopen)(path, mode);
}

FILE* fopen64(const char* path, const char* mode) { return fopen(path, mode); }

}  // extern "C"
