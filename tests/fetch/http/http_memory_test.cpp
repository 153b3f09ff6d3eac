// Peak memory of reading large bodies: an announced length is reserved
// only as far as the bytes that arrive justify, a body of announced length
// is never copied, and any body costs at most about one extra copy of
// itself at the peak.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "fetch/http/http_memory_connection.h"
#include "http/connection_buffer.h"
#include "http/response_reader.h"
#include "scraper/runtime/error.h"

namespace {

// Every allocation of this test binary is counted; a header in front of
// each block keeps its size for the release.
std::atomic<std::size_t> liveBytes{0};
std::atomic<std::size_t> peakBytes{0};
constexpr std::size_t kHeader = alignof(std::max_align_t);

void* countedAllocate(std::size_t size) {
  void* block = std::malloc(size + kHeader);
  if (block == nullptr) throw std::bad_alloc();
  *static_cast<std::size_t*>(block) = size;
  std::size_t live = liveBytes.fetch_add(size) + size;
  std::size_t peak = peakBytes.load();
  while (live > peak && !peakBytes.compare_exchange_weak(peak, live)) {
  }
  return static_cast<char*>(block) + kHeader;
}

void countedRelease(void* pointer) noexcept {
  if (pointer == nullptr) return;
  void* block = static_cast<char*>(pointer) - kHeader;
  liveBytes.fetch_sub(*static_cast<std::size_t*>(block));
  std::free(block);
}

}  // namespace

void* operator new(std::size_t size) {
  return countedAllocate(size);
}
void* operator new[](std::size_t size) {
  return countedAllocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return countedAllocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return operator new(size, std::nothrow);
}
void operator delete(void* pointer) noexcept {
  countedRelease(pointer);
}
void operator delete[](void* pointer) noexcept {
  countedRelease(pointer);
}
void operator delete(void* pointer, std::size_t) noexcept {
  countedRelease(pointer);
}
void operator delete[](void* pointer, std::size_t) noexcept {
  countedRelease(pointer);
}

namespace scraper {
namespace {

using testing::MemoryConnection;

constexpr std::size_t kBodySize = std::size_t{64} << 20;
constexpr std::size_t kSlack = std::size_t{4} << 20;

std::string patternBody(std::size_t size) {
  std::string body(size, '\0');
  for (std::size_t i = 0; i < size; ++i) body[i] = static_cast<char>(i % 251);
  return body;
}

// Counts the peak of live bytes from now on; returns the bytes live now.
std::size_t startPeak() {
  const std::size_t baseline = liveBytes.load();
  peakBytes.store(baseline);
  return baseline;
}

// A response read whole from `bytes`, and the most bytes held beyond what
// was live before the read, while it was read.
struct CountedRead {
  ResponseRead read;
  std::size_t extra;
};

CountedRead readCounted(std::string bytes) {
  MemoryConnection connection(std::move(bytes));
  ConnectionBuffer buffer(connection);
  const std::size_t baseline = startPeak();
  // Members are initialised in order: the peak is read after the parse.
  return {parseResponse(buffer, true), peakBytes.load() - baseline};
}

// The error that ends a read of `bytes`, with the peak counted as by
// `readCounted`.
struct CountedFailure {
  std::string kind;
  std::string message;
  std::size_t extra;
};

CountedFailure failureCounted(std::string bytes) {
  MemoryConnection connection(std::move(bytes));
  ConnectionBuffer buffer(connection);
  const std::size_t baseline = startPeak();
  try {
    parseResponse(buffer, true);
  } catch (const Error& e) {
    const std::size_t extra = peakBytes.load() - baseline;
    return {std::string(e.kindName()), e.message(), extra};
  }
  ADD_FAILURE() << "a cut body was accepted";
  return {"", "", peakBytes.load() - baseline};
}

TEST(BodyMemory, LargeBodyCostsAboutOneExtraCopy) {
  struct Case {
    const char* name;
    std::string head;
    bool chunked;
  };
  const Case cases[] = {
      {"length", "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kBodySize) + "\r\n\r\n",
       false},
      {"until the end", "HTTP/1.1 200 OK\r\n\r\n", false},
      {"chunks", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string response = c.head;
    {
      std::string body = patternBody(kBodySize);
      if (c.chunked) {
        // 64 KiB chunks.
        for (std::size_t at = 0; at < body.size(); at += 0x10000) {
          response += "10000\r\n";
          response.append(body, at, 0x10000);
          response += "\r\n";
        }
        response += "0\r\n\r\n";
      } else {
        response += body;
      }
    }
    const CountedRead counted = readCounted(std::move(response));
    const std::string& body = counted.read.response.body;
    ASSERT_EQ(body.size(), kBodySize);
    EXPECT_LE(counted.extra, 2 * kBodySize + kSlack)
        << "peak " << counted.extra << " bytes for " << kBodySize;
    EXPECT_TRUE(body == patternBody(kBodySize));
  }
}

TEST(BodyMemory, AnnouncedLengthIsNotReserved) {
  // A server may announce any length; only bytes that arrive cost memory.
  const std::string huge = "1099511627776";  // 1 TiB
  for (const char* framing : {"Content-Length: ", "Transfer-Encoding: chunked\r\nX: "}) {
    SCOPED_TRACE(framing);
    bool chunked = std::string_view(framing).starts_with("Transfer");
    std::string response = "HTTP/1.1 200 OK\r\n" + std::string(framing) + huge + "\r\n\r\n";
    if (chunked) response += "10000000000\r\n";  // 1 TiB in hexadecimal
    response += "only this";
    const CountedFailure failure = failureCounted(std::move(response));
    EXPECT_EQ(failure.kind, "ProtocolError");
    EXPECT_EQ(failure.message, chunked ? "Server terminated connection prematurely"
                                       : "Received length doesn't match expected length. Wanted " +
                                             huge + " got: 9");
    EXPECT_LT(failure.extra, std::size_t{1} << 20);
  }
}

TEST(BodyMemory, AnnouncedBodyIsReceivedInPlace) {
  // A body of announced length is received into the string that is
  // returned: no second copy of it is ever held.
  const std::string head =
      "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kBodySize) + "\r\n\r\n";
  const CountedRead counted = readCounted(head + patternBody(kBodySize));
  const std::string& body = counted.read.response.body;
  ASSERT_EQ(body.size(), kBodySize);
  EXPECT_EQ(body.capacity(), kBodySize);
  EXPECT_LE(counted.extra, kBodySize + kSlack)
      << "peak " << counted.extra << " bytes for " << kBodySize;
}

TEST(BodyMemory, LyingLengthCostsABoundedMultipleOfWhatArrives) {
  // Megabytes that do arrive under an announced terabyte reserve no more
  // than a bounded multiple of themselves, never the announced length.
  const std::size_t sent = (std::size_t{3} << 20) + 5;
  const std::string response =
      "HTTP/1.1 200 OK\r\nContent-Length: 1099511627776\r\n\r\n" + patternBody(sent);
  const CountedFailure failure = failureCounted(response);
  EXPECT_EQ(failure.message,
            "Received length doesn't match expected length. Wanted 1099511627776 got: " +
                std::to_string(sent));
  EXPECT_LE(failure.extra, sent * 300);
}

}  // namespace
}  // namespace scraper
