// Sections on Windows: named file mappings, seen by every helper that opens the name, living
// while any of them holds it.
#include "brunsel/VCShmHelper.h"

#include <gtest/gtest.h>

#include <memory>

#include "halvek/QelWinAPIWrapper.h"
#include "test_support/ipc_names.h"
#include "test_support/section_bytes.h"

namespace {

using tolvane::test::UniqueIpcName;

std::unique_ptr<CVCShmHelper> NewHelper() {
  return std::make_unique<CVCShmHelper>(std::make_shared<CQelWinAPIWrapper>());
}

TEST(ShmHelperWindows, WhatOneHelperWritesAnotherReads) {
  const std::wstring name = UniqueIpcName("values");
  auto maker = NewHelper();
  ASSERT_TRUE(maker->CreateSharedMemory(name, 100));
  EXPECT_EQ(maker->GetShmTotalByteSize(), 100u);
  EXPECT_TRUE(maker->WriteSHMLong(0, -7));
  EXPECT_TRUE(maker->WriteSHMDouble(8, 2.5));
  EXPECT_TRUE(maker->WriteSHMString(20, "axis"));
  EXPECT_FALSE(maker->WriteSHMLong(98, 1));  // past the end of the view

  auto user = NewHelper();
  ASSERT_TRUE(user->OpenSharedMemory(name, 100));
  std::int32_t number = 0;
  double real = 0;
  std::string text;
  EXPECT_TRUE(user->ReadSHMLong(0, number));
  EXPECT_EQ(number, -7);
  EXPECT_TRUE(user->ReadSHMDouble(8, real));
  EXPECT_EQ(real, 2.5);
  EXPECT_TRUE(user->ReadSHMString(20, 16, text));
  EXPECT_EQ(text, "axis");

  // Without a size check the view is the whole section, as the system reports it: its whole
  // pages (section_bytes.h).
  auto whole = NewHelper();
  ASSERT_TRUE(whole->OpenAndAttachSharedMemoryWithoutSizeCheck(name));
  EXPECT_EQ(whole->GetShmTotalByteSize(), tolvane::test::SectionBytes(100));
  EXPECT_TRUE(whole->ReadSHMLong(0, number));
  EXPECT_EQ(number, -7);
}

TEST(ShmHelperWindows, SectionLivesWhileAnyHelperHoldsIt) {
  const std::wstring name = UniqueIpcName("life");
  auto maker = NewHelper();
  ASSERT_TRUE(maker->CreateSharedMemory(name, 64));
  ASSERT_TRUE(maker->WriteSHMULong(4, 0xC0FFEEu));
  // A name that exists is not made again.
  EXPECT_FALSE(NewHelper()->CreateSharedMemory(name, 64));
  auto user = NewHelper();
  ASSERT_TRUE(user->OpenSharedMemory(name, 64));
  maker.reset();
  std::uint32_t value = 0;
  EXPECT_TRUE(user->ReadSHMULong(4, value));
  EXPECT_EQ(value, 0xC0FFEEu);
  EXPECT_TRUE(NewHelper()->OpenSharedMemory(name, 64));
  user.reset();
  // The last handle closed: the section is gone.
  EXPECT_FALSE(NewHelper()->OpenSharedMemory(name, 64));
}

TEST(ShmHelperWindows, RefusalsLeaveNothingOpen) {
  const std::wstring name = UniqueIpcName("refused");
  auto helper = NewHelper();
  EXPECT_FALSE(helper->OpenSharedMemory(name, 16));  // none of that name
  EXPECT_TRUE(helper->IsNull());
  EXPECT_FALSE(helper->CreateSharedMemory(L"", 16));
  EXPECT_FALSE(helper->CreateSharedMemory(name, 0));
  ASSERT_TRUE(helper->CreateSharedMemory(name, 16));
  // Asking for more than the section holds fails rather than mapping past its end.
  EXPECT_FALSE(NewHelper()->OpenSharedMemory(name, tolvane::test::SectionBytes(16) + 1));
  EXPECT_TRUE(helper->DetachSharedMemory());
  EXPECT_TRUE(helper->IsNull());
  EXPECT_FALSE(CVCShmHelper(nullptr).CreateSharedMemory(name, 16));
}

}  // namespace
