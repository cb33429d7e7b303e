// The library's configuration, semaphores and sections on Windows, against the system's objects:
// what a test bench makes, the library opens by the configuration's names.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "brunsel/VCShmHeader.h"
#include "brunsel/VCShmHelper.h"
#include "halvek/QelWinAPIWrapper.h"
#include "tolvane/vcncuconfigreader.h"
#include "tolvane/vcsemaphorecreator.h"
#include "tolvane/vcshmcreator.h"

namespace {

// Writes a configuration with one shared memory and one semaphore for each test and deletes it
// afterwards. The process id in the file and object names keeps test runs side by side apart.
class NcuConfigWindows : public testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH];
    ASSERT_NE(::GetTempPathW(MAX_PATH, temp), 0u);
    const std::wstring pid = std::to_wstring(::GetCurrentProcessId());
    file_ = std::wstring(temp) + L"tolvane-ncu-" + pid + L".ini";
    semaphore_ = L"tlvt-" + pid + L"-SemAxis";
    section_ = L"tlvt-" + pid + L"-ShmAxis";
    const std::wstring text =
        L"[NCU]\r\nSharedMemoryCount=1\r\nSharedMemorySection1=ShmAxis\r\n"
        L"SemaphoreCount=1\r\nSemaphoreSection1=SemAxis\r\n"
        L"[ShmAxis]\r\nSharedMemoryName=" +
        section_ +
        L"\r\nSharedMemorySize=4\r\nSharedMemoryType=0\r\n"
        L"[SemAxis]\r\nSemaphoreName=" +
        semaphore_ + L"\r\nSemaphoreClientCount=2\r\nSemaphoreInitCount=2\r\n";
    // Copies character by character, which is right only while every character is ASCII; the
    // temporary path, which may hold others, is not part of the text.
    const std::string bytes(text.begin(), text.end());  // ASCII
    // Share mode 0 keeps everyone else out while the file is open, so the handle has to be closed
    // before a test's reader comes to it.
    const HANDLE handle = ::CreateFileW(file_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ::WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    ::CloseHandle(handle);
  }
  void TearDown() override { ::DeleteFileW(file_.c_str()); }

  std::wstring file_, semaphore_, section_;
};

TEST_F(NcuConfigWindows, SemaphoreMadeAndOpenedByTheConfigurationsName) {
  // The braces matter: with parentheses this line would declare a function named reader.
  const CVCNcuConfigReader reader{boost::filesystem::path(file_)};
  std::map<unsigned int, std::wstring> sections;
  ASSERT_TRUE(reader.GetSemaphoreSections(sections));
  ASSERT_EQ(sections.size(), 1u);
  // The key is the number in SemaphoreSection1, so it counts from 1.
  EXPECT_EQ(sections[1], L"SemAxis");

  CVCSemaphoreCreator maker(&reader);
  ASSERT_TRUE(maker.CreateSemaphoreFromConfig(L"SemAxis"));
  const auto lock = maker.GetLockObject();
  ASSERT_TRUE(lock->IsValid());
  // SemaphoreInitCount=2 gives two locks at once; with a timeout of 0 the third returns false
  // instead of waiting.
  EXPECT_TRUE(lock->Lock(0));
  EXPECT_TRUE(lock->Lock(0));
  EXPECT_FALSE(lock->Lock(0));  // two clients at most

  // Opened with the default open argument, all 32 bits: the semaphore's own rights.
  CVCSemaphoreCreator opener(&reader);
  ASSERT_TRUE(opener.OpenSemaphoreFromConfig(L"SemAxis"));
  // The release goes through the opener's handle and the maker's next Lock takes it, which works
  // only if both have the same system object.
  EXPECT_TRUE(opener.GetLockObject()->Unlock());
  EXPECT_TRUE(lock->Lock(0));
  EXPECT_FALSE(CVCSemaphoreCreator(&reader).OpenSemaphoreFromConfig(L"NoSuchSection"));
}

TEST_F(NcuConfigWindows, SectionMadeByTheBenchIsOpenedByTheConfiguration) {
  const CVCNcuConfigReader reader{boost::filesystem::path(file_)};
  // The bench's side makes the section of 4 KByte and writes into it.
  CVCShmHeader bench(std::make_shared<CVCShmHelper>(std::make_shared<CQelWinAPIWrapper>()));
  // 4 * 1024 bytes match SharedMemorySize=4 in the configuration. The bench must live until the
  // end of the test, as it holds the section the creator opens.
  ASSERT_TRUE(bench.CreateSharedMemoryWithoutHeader(section_, 4 * 1024));
  const std::uint32_t marker = 0xC0FFEE;
  ASSERT_TRUE(bench.SetPayloadMem(&marker, sizeof marker));

  CVCShmCreator memories(&reader, std::make_shared<CQelWinAPIWrapper>());
  const auto axis = memories.GetShmAccessObjFromConfig(L"ShmAxis");
  ASSERT_TRUE(axis.IsSuccess());
  std::uint32_t seen = 0;
  std::memcpy(&seen, axis.GetValue()->GetPayloadPointer(), sizeof seen);
  EXPECT_EQ(seen, marker);
}

}  // namespace
