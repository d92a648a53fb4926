// The PSE file of the stand-in's core: read and written as PEM, and the
// names in its certificates as text.
#include "CoreInternal.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "Core.hpp"

namespace standin {

// ---- PSE files ----

int readPse(const std::string& path, Pse& pse) {
  // Set before anything can fail, because writePse later takes its target from here.
  pse.path = path;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    setError(kErrorProfileNotFound, "PSE " + path + " not found");
    return kErrorProfileNotFound;
  }
  std::string content;
  char chunk[4096];
  ssize_t n;
  while ((n = ::read(fd, chunk, sizeof chunk)) > 0) content.append(chunk, static_cast<std::size_t>(n));
  ::close(fd);
  // The BIO reads straight from content without copying, so content has to stay unchanged until
  // the BIO is freed.
  BIO* bio = O(BIO_new_mem_buf)(content.data(), static_cast<int>(content.size()));
  if (bio == nullptr) return kErrorNoMemory;
  int blocks = 0;
  bool bad = false;
  for (;;) {
    char* name = nullptr;
    char* header = nullptr;
    unsigned char* data = nullptr;
    long length = 0;
    // The end of the file also shows up as a failed read and leaves an error in OpenSSL's queue,
    // which is why the queue is cleared after the loop.
    if (O(PEM_read_bio)(bio, &name, &header, &data, &length) != 1) break;
    // The d2i calls advance the pointer they get; data must keep the start of the buffer for
    // CRYPTO_free.
    const unsigned char* p = data;
    ++blocks;
    // Only the first key is taken. A further key, like a block of any other name, is counted and
    // skipped.
    if (std::strcmp(name, "PRIVATE KEY") == 0 && pse.key == nullptr) {
      pse.key = O(d2i_AutoPrivateKey)(nullptr, &p, length);
      bad = bad || pse.key == nullptr;
    } else if (std::strcmp(name, "CERTIFICATE") == 0) {
      X509* c = O(d2i_X509)(nullptr, &p, length);
      if (c != nullptr) pse.own.push_back(c);
      bad = bad || c == nullptr;
    } else if (std::strcmp(name, "TRUSTED CERTIFICATE") == 0) {
      // The AUX form also reads the trust settings that OpenSSL may append to a trusted
      // certificate.
      X509* c = O(d2i_X509_AUX)(nullptr, &p, length);
      if (c != nullptr) pse.trusted.push_back(c);
      bad = bad || c == nullptr;
    }
    O(CRYPTO_free)(name, __FILE__, __LINE__);
    O(CRYPTO_free)(header, __FILE__, __LINE__);
    O(CRYPTO_free)(data, __FILE__, __LINE__);
  }
  O(BIO_free)(bio);
  O(ERR_clear_error)();
  // One undecodable block rejects the whole file, and so does a file without PEM blocks. What was
  // decoded stays in the Pse for its destructor.
  if (bad || blocks == 0) {
    setError(kErrorProfileUnusable, "PSE " + path + " is not usable");
    return kErrorProfileUnusable;
  }
  return 0;
}

// Writes the PSE with mode 0600; `exclusive` refuses an existing file.
int writePse(const Pse& pse, bool exclusive) {
  // The whole text is built in memory before the file is opened, so an encoding failure leaves an
  // existing PSE untouched.
  BIO* bio = memoryBio();
  if (bio == nullptr) return kErrorNoMemory;
  bool ok = true;
  // Without a cipher the block is labelled "PRIVATE KEY", the name readPse looks for.
  if (pse.key != nullptr)
    ok = O(PEM_write_bio_PKCS8PrivateKey)(bio, pse.key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
  for (X509* c : pse.own) ok = ok && O(PEM_write_bio_X509)(bio, c) == 1;
  for (X509* c : pse.trusted) ok = ok && O(PEM_write_bio_X509_AUX)(bio, c) == 1;
  const std::string text = fromMemoryBio(bio);
  O(BIO_free)(bio);
  if (!ok) return kErrorLibrary;
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (exclusive ? O_EXCL : O_TRUNC);
  // The mode here applies only to a file that open creates; the fchmod below gives a replaced file
  // 0600 as well.
  const int fd = ::open(pse.path.c_str(), flags, 0600);
  if (fd < 0) {
    const int code = errno == EEXIST ? kErrorFileExists : kErrorFileWrite;
    setError(code, "cannot write " + pse.path);
    return code;
  }
  ::fchmod(fd, 0600);
  std::size_t done = 0;
  while (done < text.size()) {
    // write may take fewer bytes than offered, so the loop continues from where it stopped.
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  const bool written = done == text.size();
  if (::close(fd) != 0 || !written) {
    setError(kErrorFileWrite, "cannot write " + pse.path);
    return kErrorFileWrite;
  }
  return 0;
}

X509_NAME* nameFromText(const char* text) {
  // "CN=a, O=b" in RFC 2253 order: the most specific attribute first, so the
  // entries go into the name in reverse.
  if (text == nullptr) return nullptr;
  std::vector<std::pair<std::string, std::string>> parts;
  std::string current;
  const std::string all(text);
  std::size_t i = 0;
  // The index runs one past the last character so that the end of the text closes the last part
  // like a comma. Empty text or a trailing comma leaves an empty part, which has no '=' and gives
  // null.
  while (i <= all.size()) {
    if (i == all.size() || all[i] == ',') {
      // The first '=' splits the part, so a value may contain more of them. Spaces are trimmed
      // from the key but kept in the value.
      const std::size_t eq = current.find('=');
      if (eq == std::string::npos || eq == 0) return nullptr;
      std::string key = current.substr(0, eq), value = current.substr(eq + 1);
      while (!key.empty() && key.front() == ' ') key.erase(0, 1);
      while (!key.empty() && key.back() == ' ') key.pop_back();
      parts.emplace_back(key, value);
      current.clear();
    } else if (all[i] == '\\' && i + 1 < all.size()) {
      // A backslash takes the next character literally: "O=x\, y" is one part with the value "x,
      // y".
      current += all[++i];
    } else {
      current += all[i];
    }
    ++i;
  }
  X509_NAME* name = O(X509_NAME_new)();
  if (name == nullptr) return nullptr;
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
    // An attribute type that OpenSSL does not know makes the whole name fail. The -1 values mean a
    // null-terminated value and appending at the end.
    if (O(X509_NAME_add_entry_by_txt)(name, it->first.c_str(), MBSTRING_UTF8,
                                      reinterpret_cast<const unsigned char*>(it->second.c_str()), -1, -1, 0) != 1) {
      O(X509_NAME_free)(name);
      O(ERR_clear_error)();
      return nullptr;
    }
  }
  return name;
}

// Returns an empty string when no memory BIO can be made.
std::string printNameText(const X509_NAME* name) {
  BIO* bio = memoryBio();
  if (bio == nullptr) return std::string();
  O(X509_NAME_print_ex)(bio, name, 0, XN_FLAG_RFC2253);
  std::string text = fromMemoryBio(bio);
  O(BIO_free)(bio);
  return text;
}

}  // namespace standin
