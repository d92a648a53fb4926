#pragma once
// The one SQLite database all volumes share: a file in a temporary
// directory in WAL mode, so that every session's own connection sees what
// the others committed. Its connections count the references their rows
// keep to the LOB values of the bank.

#include <memory>
#include <string>

#include "LobBank.hpp"

struct sqlite3;

namespace TestServer {

class Database {
 public:
  Database();
  // Removes the directory and its files.
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // False when the temporary directory could not be made.
  bool ok() const { return !m_directory.empty(); }
  // A new connection, owned by the caller (sqlite3_close); null on failure.
  sqlite3* open() const;
  // The LOB values the rows of every connection refer to.
  LobBank& lobs() const { return *m_lobs; }

 private:
  std::string m_directory;
  std::string m_file;
  std::unique_ptr<LobBank> m_lobs{new LobBank};
};

}  // namespace TestServer
