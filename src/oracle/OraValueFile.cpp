/*
 * Handles a BFILE value: a locator that names a server directory and a file, whose contents are
 * read through the client interface. Loading goes from LoadIfNeeded or Refresh through Exists to
 * ReadWhole, which opens the file, reads it and closes it again. Every rename ends in
 * SetFileDirAndName. While nameRollback_ is set, the first rename saves the old names, which
 * Cancel puts back and Commit forgets.
 */
#include "oracle/OraValueFile.h"

#include <vector>

#include "base/KwTextUtils.h"
#include "oracle/client/OraText.h"

namespace kw {

namespace {

constexpr ub1 kReadOnly = 1;  // OCI_FILE_READONLY
constexpr int32_t kFileNotFound = 22285;
constexpr size_t kNameChars = 255;

}  // namespace

TOraFile::TOraFile(TOCISvcCtx* svcCtx) : TOraLob(svcCtx) {}

// Errors are swallowed because an exception leaving a destructor would end the program.
TOraFile::~TOraFile() {
  try {
    DoFreeLob();
  } catch (...) {
  }
}

void TOraFile::AllocLob() {
  if (Locator() != nullptr) return;
  CheckSvcCtx();
  void* locator = nullptr;
  CheckStatus(API().Call<oci8::OCIDescriptorAlloc>(SvcCtx()->EnvHandle(), &locator,
                                                   OCI_DTYPE_FILE, size_t{0}, static_cast<void**>(nullptr)));
  // The true records that this object owns the descriptor, which DoFreeLob checks before freeing.
  SetLocatorCell(locator, true);
}

// A borrowed locator is only forgotten, not freed. The cell is cleared in every case, so a second
// call finds nothing to free.
void TOraFile::DoFreeLob() {
  if (Locator() != nullptr && OwnsLocator() && SvcCtx() != nullptr)
    API().Call<oci8::OCIDescriptorFree>(Locator(), OCI_DTYPE_FILE);
  SetLocatorCell(nullptr, false);
}

void TOraFile::Open() {
  CheckLocator();
  CheckSvcCtx();
  // A locator that is not initialised names no file, so the call is skipped without an error;
  // Close does the same.
  if (IsInit())
    CheckStatus(API().Call<oci8::OCILobFileOpen>(SvcCtx()->SvcCtxHandle(), SvcCtx()->ErrorHandle(),
                                                 Locator(), kReadOnly));
}

void TOraFile::Close() {
  CheckLocator();
  CheckSvcCtx();
  if (IsInit())
    CheckStatus(API().Call<oci8::OCILobFileClose>(SvcCtx()->SvcCtxHandle(),
                                                  SvcCtx()->ErrorHandle(), Locator()));
}

// Without an initialised locator or a file name the answer is false and the server is not asked.
bool TOraFile::Exists() {
  if (Locator() == nullptr || !IsInit()) return false;
  CheckSvcCtx();
  if (GetFileName().empty()) return false;
  ocilob::boolean exists = 0;
  const sword status = API().Call<oci8::OCILobFileExists>(SvcCtx()->SvcCtxHandle(),
                                                          SvcCtx()->ErrorHandle(), Locator(), &exists);
  if (status == OCI_SUCCESS) return exists != 0;
  // This one error code means the file is absent and becomes false; other errors are raised.
  if (API().GetErrorCode(status, SvcCtx()) == kFileNotFound) return false;
  API().RaiseSvcCtxError(status, SvcCtx());
  return false;  // success with information
}

void TOraFile::GetNames(std::string& dir, std::string& name) {
  dir.clear();
  name.clear();
  if (Locator() == nullptr || SvcCtx() == nullptr || !IsInit()) return;
  const bool unicode = SvcCtx()->UnicodeEnv();
  const size_t bytes = kNameChars * static_cast<size_t>(OCICharSize(unicode));
  // The lengths passed in are the capacity in bytes and come back as the lengths used. The two
  // spare bytes stay zero behind the longest name, enough for a terminator of either character
  // size.
  std::vector<OraText> dirBuffer(bytes + 2, 0);
  std::vector<OraText> nameBuffer(bytes + 2, 0);
  ub2 dirLength = static_cast<ub2>(bytes);
  ub2 nameLength = static_cast<ub2>(bytes);
  CheckStatus(API().Call<oci8::OCILobFileGetName>(SvcCtx()->EnvHandle(), SvcCtx()->ErrorHandle(),
                                                  Locator(), dirBuffer.data(), &dirLength, nameBuffer.data(),
                                                  &nameLength));
  dir = CountedOCITextToString(dirBuffer.data(), std::min<uint32_t>(dirLength, bytes), unicode);
  name = CountedOCITextToString(nameBuffer.data(), std::min<uint32_t>(nameLength, bytes), unicode);
  // An empty name is set as one NUL character, so a lone NUL read back is turned into an empty
  // string again.
  if (dir.size() == 1 && dir[0] == '\0') dir.clear();
  if (name.size() == 1 && name[0] == '\0') name.clear();
}

std::string TOraFile::GetFileDir() {
  std::string dir, name;
  GetNames(dir, name);
  return dir;
}

std::string TOraFile::GetFileName() {
  std::string dir, name;
  GetNames(dir, name);
  return name;
}

// The interface sets directory and file name together, so each setter first reads the other part
// from the locator. Only the directory is upper-cased here; the file name keeps its case.
void TOraFile::SetFileDir(const std::string& dir) { SetFileDirAndName(UpperCase(dir), GetFileName()); }

void TOraFile::SetFileName(const std::string& name) { SetFileDirAndName(GetFileDir(), name); }

void TOraFile::EnableRollback() {
  GetNames(savedDir_, savedName_);
  namesSaved_ = true;
}

void TOraFile::SetFileDirAndName(const std::string& dir, const std::string& name) {
  CheckLocator();
  CheckSvcCtx();
  // Only the first rename saves the names, so after renaming a to b to c, Cancel goes back to a.
  if (nameRollback_ && !namesSaved_) EnableRollback();
  const bool unicode = SvcCtx()->UnicodeEnv();
  const TOCITextBuffer dirText(dir, unicode);
  const TOCITextBuffer nameText(name, unicode);
  const int charSize = OCICharSize(unicode);
  // An empty text is passed with the length of one character.
  const ub2 dirLength = static_cast<ub2>(dir.empty() ? charSize : dirText.Size());
  const ub2 nameLength = static_cast<ub2>(name.empty() ? charSize : nameText.Size());
  void* locator = Locator();
  const sword status = API().Call<oci8::OCILobFileSetName>(SvcCtx()->EnvHandle(),
                                                           SvcCtx()->ErrorHandle(), &locator, dirText.Data(), dirLength,
                                                           nameText.Data(), nameLength);
  // The call takes the address of the locator and may replace it. The new one is stored before the
  // status check so that an error does not leave the old pointer behind.
  if (locator != Locator()) SetLocatorCell(locator, OwnsLocator());
  CheckStatus(status);
}

void TOraFile::ReadWhole() {
  Open();
  try {
    ReadLob();
  } catch (...) {
    // The file is closed after a failed read as well. An error from this Close is dropped so that
    // the caller gets the one from the read.
    try {
      Close();
    } catch (...) {
    }
    throw;
  }
  Close();
}

void TOraFile::LoadIfNeeded() {
  if (!LoadPending) return;
  // A missing file is not an error here: the value is cleared instead.
  if (!Exists()) {
    Clear();
    return;
  }
  ReadWhole();
}

void TOraFile::Commit() {
  namesSaved_ = false;
  nameRollback_ = false;
}

void TOraFile::Cancel() {
  if (namesSaved_) {
    // Switched off first, since the renames below restore the names and are not a change to be
    // undone.
    nameRollback_ = false;
    SetFileName(savedName_);
    SetFileDir(savedDir_);
    // Cached contents belong to the abandoned file, so they are read again at once. Otherwise the
    // pieces are dropped and LoadPending leaves the reading to LoadIfNeeded.
    if (CacheContents()) {
      Refresh();
    } else if (!IsNull()) {
      DropPieces();
      LoadPending = true;
    }
  }
  namesSaved_ = false;
  nameRollback_ = false;
}

void TOraFile::Refresh() {
  CheckLocator();
  CheckSvcCtx();
  // A null value stays null; the file is not read just because a refresh was asked for.
  if (IsNull()) return;
  DropPieces();
  if (Exists())
    ReadWhole();
  else
    Clear();
}

}  // namespace kw
