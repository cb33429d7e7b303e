/*
 * Puts a fixed header in front of a shared section's payload and lets processes agree through it
 * on the payload's size and state. Each open or create first clears this object's record of name
 * and header, then sets it again through Opened once the helper has succeeded. Header() finds the
 * header in the view; without one, the payload starts at offset 0 and fills the view. Payload
 * bytes are written before the state is stored with release, and readers load the state with
 * acquire before they touch the payload.
 */
#include "brunsel/VCShmHeader.h"

#include <cstring>
#include <limits>

IVCShmHeader::~IVCShmHeader() = default;

namespace {

constexpr unsigned int kHeaderBytes = sizeof(NCUshmHeadDefType);

}  // namespace

CVCShmHeader::CVCShmHeader(std::shared_ptr<IVCSharedMemoryHelper> helper)
    : m_helper(std::move(helper)) {}

CVCShmHeader::~CVCShmHeader() = default;

// Records the outcome of an open or create and passes `ok` through, so callers can return it
// directly. A failure leaves an empty name and no header.
bool CVCShmHeader::Opened(bool ok, const std::wstring& name, bool header) {
  m_name = ok ? name : std::wstring();
  m_hasHeader = ok && header;
  return ok;
}

// The section must be at least as large as the header before the subtraction, which would
// otherwise wrap and let any payload size pass. A section of kHeaderBytes + 100 takes payloadBytes
// from 0 to 100.
bool CVCShmHeader::Fits(const NCUshmHeadDefType& header, unsigned int sectionBytes) {
  return header.magic == NCU_SHM_MAGIC && header.version == NCU_SHM_HEADER_VERSION &&
         header.headerBytes == kHeaderBytes && sectionBytes >= kHeaderBytes &&
         header.payloadBytes <= sectionBytes - kHeaderBytes && header.state >= SHM_STATE_EMPTY &&
         header.state <= SHM_STATE_INVALID;
}

// Asks the helper anew on each call: it is held by shared_ptr, so another holder may have detached
// the section since it was opened.
NCUshmHeadDefType* CVCShmHeader::Header() const {
  if (!m_hasHeader || !IsValid()) return nullptr;
  return static_cast<NCUshmHeadDefType*>(m_helper->GetPointerAtOffset(0));
}

// Header() must not be null here: both callers make sure of it first.
void CVCShmHeader::Publish(const NCUshmHeadDefType& header) {
  NCUshmHeadDefType* target = Header();
  // The magic goes in last: a process that opens the section meanwhile finds no header yet
  // rather than half of one.
  __atomic_store_n(&target->magic, 0u, __ATOMIC_RELAXED);
  // Copies everything after the magic, which relies on the magic being the structure's first
  // member.
  std::memcpy(reinterpret_cast<char*>(target) + sizeof target->magic,
              reinterpret_cast<const char*>(&header) + sizeof header.magic,
              sizeof header - sizeof header.magic);
  // Pairs with the acquire load in OpenSharedMemoryWithHeader: a process that reads this magic
  // also sees the fields copied before it.
  __atomic_store_n(&target->magic, header.magic, __ATOMIC_RELEASE);
}

bool CVCShmHeader::OpenSharedMemoryWithHeader(const std::wstring& name) {
  Opened(false, name, false);
  if (m_helper == nullptr || !m_helper->OpenAndAttachSharedMemoryWithoutSizeCheck(name))
    return false;
  NCUshmHeadDefType header;
  const unsigned int sectionBytes = m_helper->GetShmTotalByteSize();
  const auto* magic = static_cast<const std::uint32_t*>(m_helper->GetPointerAtOffset(0));
  // The order matters: the size test keeps the load of the magic inside the view, and the acquire
  // load comes before the copy of the other fields. Fits then judges the local copy, which no
  // other process can change between its tests.
  const bool ok = sectionBytes >= kHeaderBytes &&
                  __atomic_load_n(magic, __ATOMIC_ACQUIRE) == NCU_SHM_MAGIC &&
                  m_helper->ReadSHMRaw(0, &header, kHeaderBytes) && Fits(header, sectionBytes);
  if (!ok) m_helper->DetachSharedMemory();
  return Opened(ok, name, true);
}

bool CVCShmHeader::OpenSharedMemoryWithoutHeader(const std::wstring& name, unsigned int bytes) {
  Opened(false, name, false);
  return Opened(m_helper != nullptr && m_helper->OpenSharedMemory(name, bytes), name, false);
}

bool CVCShmHeader::CreateSharedMemoryWithHeader(const std::wstring& name,
                                                unsigned int payloadBytes) {
  Opened(false, name, false);
  // Keeps kHeaderBytes + payloadBytes from wrapping round to a small section.
  if (m_helper == nullptr || payloadBytes > std::numeric_limits<unsigned int>::max() - kHeaderBytes)
    return false;
  // Opened has to run before Publish, because Header() gives null until m_hasHeader is set.
  if (!Opened(m_helper->CreateSharedMemory(name, kHeaderBytes + payloadBytes), name, true))
    return false;
  Publish({NCU_SHM_MAGIC, NCU_SHM_HEADER_VERSION, kHeaderBytes, SHM_STATE_EMPTY, payloadBytes, {}});
  return true;
}

bool CVCShmHeader::CreateSharedMemoryWithoutHeader(const std::wstring& name, unsigned int bytes) {
  Opened(false, name, false);
  return Opened(m_helper != nullptr && m_helper->CreateSharedMemory(name, bytes), name, false);
}

// With a header this is the size it states at this moment, which another process can change
// between two calls; without one it is the whole view.
unsigned int CVCShmHeader::PayloadBytes() const {
  if (!IsValid()) return 0;
  if (const NCUshmHeadDefType* header = Header())
    return __atomic_load_n(&header->payloadBytes, __ATOMIC_RELAXED);
  return m_helper->GetShmTotalByteSize();
}

bool CVCShmHeader::ResetSharedMemory() {
  if (!IsValid()) return false;
  NCUshmHeadDefType* header = Header();
  if (header == nullptr) return m_helper->ResetSharedMemory();
  // The helper's bounds hold whatever another process has written into the header.
  const std::vector<std::uint8_t> zeros(PayloadBytes(), 0);
  if (!m_helper->WriteSHMBuffer(kHeaderBytes, zeros)) return false;
  // Stored after the zeros, with release: whoever loads this state with acquire sees the payload
  // cleared. The header's other fields stay as they are.
  __atomic_store_n(&header->state, static_cast<std::uint32_t>(SHM_STATE_EMPTY), __ATOMIC_RELEASE);
  return true;
}

// A section without a header has no state to ask, so it counts as valid as soon as it is mapped.
bool CVCShmHeader::IsShmPayloadValid() const {
  return IsValid() && (!m_hasHeader || GetHeaderState() == SHM_STATE_VALID);
}

bool CVCShmHeader::IsValid() const {
  return m_helper != nullptr && m_helper->IsSharedMemoryAttached();
}

bool CVCShmHeader::HasHeader() const { return m_hasHeader && IsValid(); }

// The state turns valid only after the bytes are in place. A refused write leaves the state alone,
// and a payload shorter than the room leaves the bytes behind it unchanged.
bool CVCShmHeader::SetPayloadMem(const void* data, unsigned int bytes) {
  if (!IsValid() || bytes > PayloadBytes() ||
      !m_helper->WriteSHMRaw(GetHeaderSizeBytes(), data, bytes))
    return false;
  if (NCUshmHeadDefType* header = Header())
    __atomic_store_n(&header->state, static_cast<std::uint32_t>(SHM_STATE_VALID), __ATOMIC_RELEASE);
  return true;
}

CQelResult<NCUshmHeadDefType> CVCShmHeader::ReadSHMHeader() const {
  NCUshmHeadDefType header{};
  const bool ok = Header() != nullptr && m_helper->ReadSHMRaw(0, &header, kHeaderBytes);
  return {header, ok};
}

bool CVCShmHeader::WriteSHMHeader(const NCUshmHeadDefType& header) {
  // Checked against the view's real size, so a header that claims more payload than fits is
  // refused before anything is written.
  if (Header() == nullptr || !Fits(header, m_helper->GetShmTotalByteSize())) return false;
  Publish(header);
  return true;
}

// Null also for a section that holds a header and no payload, since the offset then equals the
// size.
void* CVCShmHeader::GetPayloadPointer() const {
  return IsValid() ? m_helper->GetPointerAtOffset(GetHeaderSizeBytes()) : nullptr;
}

SHMStateEnum CVCShmHeader::GetHeaderState() const {
  const NCUshmHeadDefType* header = Header();
  if (header == nullptr) return SHM_STATE_NONE;
  const std::uint32_t state = __atomic_load_n(&header->state, __ATOMIC_ACQUIRE);
  // A number beyond the known states, which another process could have stored, is reported as
  // SHM_STATE_INVALID instead of being cast to an enum value that does not exist.
  return state <= SHM_STATE_INVALID ? static_cast<SHMStateEnum>(state) : SHM_STATE_INVALID;
}

bool CVCShmHeader::SetHeaderState(SHMStateEnum state) {
  NCUshmHeadDefType* header = Header();
  if (header == nullptr || state < SHM_STATE_EMPTY || state > SHM_STATE_INVALID) return false;
  __atomic_store_n(&header->state, static_cast<std::uint32_t>(state), __ATOMIC_RELEASE);
  return true;
}

// Doubles as the payload's offset, which is why it is 0 without a header.
unsigned int CVCShmHeader::GetHeaderSizeBytes() const { return HasHeader() ? kHeaderBytes : 0; }

unsigned int CVCShmHeader::GetSharedMemorySizeBytes() const {
  return IsValid() ? m_helper->GetShmTotalByteSize() : 0;
}

unsigned int CVCShmHeader::GetHeaderVersion() const {
  const NCUshmHeadDefType* header = Header();
  return header == nullptr ? 0 : __atomic_load_n(&header->version, __ATOMIC_RELAXED);
}

// The name of the last successful open or create; a detach made directly on the helper does not
// clear it.
std::wstring CVCShmHeader::GetSharedMemoryName() const { return m_name; }
