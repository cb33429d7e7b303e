// Wide text as the XML parser's input: UTF-16 converted a piece at a time straight into the
// parser's read buffer as it asks for more, so that a document is never held whole in UTF-16
// beside the caller's text. The text stays the caller's and must outlive the parse.
#pragma once

#include <xercesc/framework/MemoryManager.hpp>
#include <xercesc/sax/InputSource.hpp>
#include <xercesc/util/BinInputStream.hpp>
#include <xercesc/util/PlatformUtils.hpp>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "kernel/text_encoding.h"

namespace halvek_detail {

// The bytes of the text's UTF-16 units, in order, however many the parser asks for at a time.
class WideTextStream : public xercesc::BinInputStream {
 public:
  explicit WideTextStream(std::wstring_view text) : m_text(text) {}

  XMLFilePos curPos() const override { return m_delivered; }

  XMLSize_t readBytes(XMLByte* const toFill, const XMLSize_t maxToRead) override {
    XMLSize_t filled = TakePending(toFill, maxToRead);
    // Through a buffer on the stack: the parser's buffer is bytes, not aligned for units.
    char16_t units[2048];
    while (filled < maxToRead && !m_text.empty()) {
      const std::size_t room =
          std::min<std::size_t>(sizeof units / sizeof units[0], (maxToRead - filled) / 2);
      kernel::Utf16Piece piece = kernel::WideToUtf16(m_text, units, room);
      m_text.remove_prefix(piece.read);
      if (piece.written == 0) {
        // Less room left than the next character takes: its units wait in part for the next
        // call.
        piece = kernel::WideToUtf16(m_text, m_pending, 2);
        m_text.remove_prefix(piece.read);
        m_pendingBytes = piece.written * 2;
        m_pendingAt = 0;
        filled += TakePending(toFill + filled, maxToRead - filled);
        break;
      }
      std::memcpy(toFill + filled, units, piece.written * 2);
      filled += piece.written * 2;
    }
    m_delivered += filled;
    return filled;
  }

  const XMLCh* getContentType() const override { return nullptr; }

 private:
  XMLSize_t TakePending(XMLByte* to, XMLSize_t room) {
    const std::size_t taken = std::min<std::size_t>(room, m_pendingBytes - m_pendingAt);
    std::memcpy(to, reinterpret_cast<const XMLByte*>(m_pending) + m_pendingAt, taken);
    m_pendingAt += taken;
    return taken;
  }

  std::wstring_view m_text;
  XMLFilePos m_delivered = 0;
  char16_t m_pending[2] = {};
  std::size_t m_pendingBytes = 0;
  std::size_t m_pendingAt = 0;
};

// An input source whose every stream reads the text from its start.
class WideTextSource : public xercesc::InputSource {
 public:
  WideTextSource(std::wstring_view text, const char* systemId,
                 xercesc::MemoryManager* manager = xercesc::XMLPlatformUtils::fgMemoryManager)
      : xercesc::InputSource(systemId, manager), m_text(text) {}

  xercesc::BinInputStream* makeStream() const override {
    return new (getMemoryManager()) WideTextStream(m_text);
  }

 private:
  std::wstring_view m_text;
};

}  // namespace halvek_detail
