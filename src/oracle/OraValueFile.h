// TOraFile: an Oracle BFILE or CFILE, a read-only value in a file on the
// database server named by a directory alias and a file name.
#pragma once

#include <string>

#include "oracle/OraValueLob.h"

namespace kw {

class TOraFile : public TOraLob {
 public:
  explicit TOraFile(TOCISvcCtx* svcCtx);
  ~TOraFile() override;
  const char* ClassName() const override { return "TOraFile"; }

  // A missing file reads as an empty, cleared value; an existing one is
  // opened, read whole and closed.
  void LoadIfNeeded() override;
  // Keeps the names from before the first rename (no copy of contents).
  void EnableRollback() override;
  void DoFreeLob() override;
  void Commit() override;
  // Puts saved names back, then reads the value again (or marks it pending).
  void Cancel() override;
  int CharSize() const override { return 1; }
  void AllocLob() override;

  void Open();
  void Close();
  // False without an initialised locator, for an empty file name, or when
  // the server reports ORA-22285 (no such directory or file).
  bool Exists();
  std::string GetFileDir();
  std::string GetFileName();
  // The directory alias is upper-cased.
  void SetFileDir(const std::string& dir);
  void SetFileName(const std::string& name);
  void SetFileDirAndName(const std::string& dir, const std::string& name);
  void EnableNameRollback() { nameRollback_ = true; }
  void Refresh();

 private:
  void GetNames(std::string& dir, std::string& name);
  void ReadWhole();

  bool nameRollback_ = false;
  bool namesSaved_ = false;
  std::string savedDir_;
  std::string savedName_;
};

}  // namespace kw
