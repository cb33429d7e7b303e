/*
 * Opens the shared memory that a configuration section describes by name, size in KByte and type.
 * The section is read into members first, then the type picks the open call made on a single
 * access object, which the constructor creates. Callers get that same object whether or not the
 * open succeeded, so they must go by the returned flag.
 */
#include "tolvane/vcshmcreator.h"

#include "brunsel/VCShmHelper.h"
#include "korvil/korvil_trace.h"
#include "vcnarrowtext.h"

KORVIL_MODULE("tolvane");

namespace {

constexpr unsigned int kWithoutHeader = 0;
constexpr unsigned int kWithHeader = 1;
constexpr unsigned int kBytesPerKByte = 1024;
// The byte size is an unsigned 32-bit number: from this many KByte on it would wrap.
constexpr unsigned int kFirstSizeTooLarge = 4194304;

using tolvane::Narrow;

}  // namespace

// The access object is built from m_shmHelper, so the class must declare the helper first: members
// are initialised in declaration order, not in the order of this list.
CVCShmCreator::CVCShmCreator(const IVCNcuConfigReader* configReader,
                             std::shared_ptr<IQelWinAPIWrapper> api)
    : m_configReader(configReader),
      m_shmHelper(std::make_shared<CVCShmHelper>(api)),
      m_shmAccessObj(std::make_shared<CVCShmHeader>(m_shmHelper)) {}

// Copies share the access object, so an open through one acts on the other's too.
CVCShmCreator::CVCShmCreator(const CVCShmCreator&) = default;
CVCShmCreator& CVCShmCreator::operator=(const CVCShmCreator&) = default;
CVCShmCreator::~CVCShmCreator() = default;

bool CVCShmCreator::OpenShMFromConfig(const std::wstring& section) {
  KORVIL_TRACE(KORVIL_LEVEL_INF, "OpenShMFromConfig called");
  if (!ReadShmProperties(section)) {
    KORVIL_TRACE_TEXT(KORVIL_LEVEL_ERR, "could not get section \"%s\" !", Narrow(section).c_str());
    return false;
  }
  bool opened;
  if (m_type == kWithoutHeader) {
    // 4194303 KByte give 4294966272 bytes, which still fit; 4194304 would give 0.
    if (m_sizeKByte >= kFirstSizeTooLarge) {
      KORVIL_TRACE_TEXT(KORVIL_LEVEL_ERR,
                        "shared memory \"%s\": %u KByte don't fit in 32 bits of bytes !",
                        Narrow(m_shmName).c_str(), m_sizeKByte);
      return false;
    }
    opened = m_shmAccessObj->OpenSharedMemoryWithoutHeader(m_shmName, m_sizeKByte * kBytesPerKByte);
  } else if (m_type == kWithHeader) {
    // The configured size isn't used here, yet the section must still supply it.
    opened = m_shmAccessObj->OpenSharedMemoryWithHeader(m_shmName);
  } else {
    return false;
  }
  if (opened) return true;
  KORVIL_TRACE_TEXT(KORVIL_LEVEL_ERR, "open shared memory \"%s\" failed !",
                    Narrow(m_shmName).c_str());
  return false;
}

CQelResult<std::shared_ptr<CVCShmHeader>> CVCShmCreator::GetShmAccessObjFromConfig(
    const std::wstring& section) {
  const bool opened = OpenShMFromConfig(section);
  return {m_shmAccessObj, opened};
}

std::shared_ptr<CVCShmHeader> CVCShmCreator::GetShmAccessObj() const { return m_shmAccessObj; }

bool CVCShmCreator::ReadShmProperties(const std::wstring& section) {
  // Read into a local, so that m_type changes only when all three reads succeed.
  unsigned int type = 0;
  if (m_configReader == nullptr || !m_configReader->GetSHMName(section, m_shmName) ||
      !m_configReader->GetSHMSizeKByte(section, m_sizeKByte) ||
      !m_configReader->GetSHMType(section, type))
    return false;
  m_type = type;
  return true;
}
