// Trees nested up to the call-depth limit, searched and printed on a 1 MB
// stack: the recursive operations must keep their frames small.
#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>
#include <string>

#include "scraper/runtime/detail/call_frame.h"
#include "scraper/runtime/detail/process_stop.h"
#include "scraper/runtime/error.h"
#include "scraper/tree/xmltree.h"

namespace scraper {
namespace {

// A root element with `depth` elements nested in a chain below it; the
// innermost holds one text node.
XmlNode chain(int depth) {
  XmlDocument doc;
  XmlNode root = doc.newElement("div");
  XmlNode at = root;
  for (int i = 0; i < depth; ++i) {
    XmlNode next = doc.newElement(i % 2 == 0 ? "a" : "div");
    add(at, next);
    at = next;
  }
  add(at, doc.newText("x"));
  return root;
}

// Runs `work` on a thread with a 1 MB stack and waits for it.
void onSmallStack(std::function<void()> work) {
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, 1024 * 1024), 0);
  pthread_t thread;
  auto run = [](void* arg) -> void* {
    (*static_cast<std::function<void()>*>(arg))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, run, &work), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

TEST(DeepTree, SearchAndPrintUpToTheDepthLimit) {
  // Frames 0 .. kMaxCallDepth - 1 are allowed; the chain's text child is
  // printed by the last of them.
  const int depth = kMaxCallDepth - 2;
  XmlNode root = chain(depth);
  std::size_t found = 0;
  std::string form;
  onSmallStack([&] {
    found = findAll(root, "a").size();
    form = toString(root);
  });
  EXPECT_EQ(found, static_cast<std::size_t>((depth + 1) / 2));
  EXPECT_TRUE(form.starts_with("<div>\n  <a>\n    <div>\n"));
  EXPECT_NE(form.find("x</"), std::string::npos);
  EXPECT_TRUE(form.ends_with("\n  </a>\n</div>"));
}

TEST(DeepTree, NestingPastTheLimitRaisesCallDepthErrorAndTheTreeStaysWhole) {
  // The search does not enter an element without element children, so the
  // chain is one longer than the printing alone would need.
  XmlNode root = chain(kMaxCallDepth + 1);
  const std::function<void()> walks[] = {
      [&] { (void)findAll(root, "a"); },
      [&] { (void)toString(root); },
  };
  for (const std::function<void()>& walk : walks) {
    ErrorKind raised = ErrorKind::ekValueError;
    bool chainEmpty = false;
    onSmallStack([&] {
      try {
        walk();
      } catch (const Error& e) {
        raised = e.kind();
      }
      chainEmpty = CallFrame::current() == nullptr;
    });
    EXPECT_EQ(raised, ErrorKind::ekCallDepthError);
    EXPECT_TRUE(chainEmpty);
  }
  // Not recursive: the whole chain's text, at any depth.
  EXPECT_EQ(textContent(root), "x");
  // The tree is unchanged: a part of it below the limit is searched whole.
  XmlNode half = root;
  for (int i = 0; i < kMaxCallDepth / 2; ++i) half = half[0];
  EXPECT_EQ(findAll(half, "a").size(), static_cast<std::size_t>(kMaxCallDepth / 2 + 2) / 2);
}

TEST(DeepTreeDeathTest, NestingPastTheLimitEndsTheProgramWithItsStop) {
  XmlNode root = chain(kMaxCallDepth + 1);
  EXPECT_EXIT(onSmallStack([&] {
                setCallDepthStop(callDepthLimitReached);
                (void)findAll(root, "a");
              }),
              ::testing::ExitedWithCode(1), "call depth limit reached in a debug build");
}

}  // namespace
}  // namespace scraper
