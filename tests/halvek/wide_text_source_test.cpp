#include "QelWideTextSource.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kernel/text_encoding.h"

namespace {

// Every size the parser could ask for, the odd ones too: the bytes come out as the whole
// conversion's, in order, pairs split across calls included, and the stream ends only at the
// end of the text.
TEST(WideTextSource, ReadsTheTextsUnitsInAnyPieces) {
  std::wstring text;
  for (int i = 0; i < 300; ++i) text += L"<a v=\"K\u00f6ln\"/>\U0001F600";
  text += static_cast<wchar_t>(0xDC00);  // a lone half: the conversion's replacement
  const std::u16string whole = kernel::WideToUtf16(text);
  std::vector<XMLByte> expected(whole.size() * 2);
  std::memcpy(expected.data(), whole.data(), expected.size());
  for (const XMLSize_t ask : {1u, 2u, 3u, 4u, 5u, 7u, 4096u, 4097u, 65536u}) {
    SCOPED_TRACE(ask);
    halvek_detail::WideTextSource source(text, "text");
    const std::unique_ptr<xercesc::BinInputStream> stream(source.makeStream());
    std::vector<XMLByte> read;
    std::vector<XMLByte> buffer(ask);
    for (;;) {
      const XMLSize_t got = stream->readBytes(buffer.data(), ask);
      ASSERT_LE(got, ask);
      if (got == 0) break;
      read.insert(read.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got));
      EXPECT_EQ(stream->curPos(), read.size());
    }
    EXPECT_EQ(read, expected);
  }
}

}  // namespace
