/*
 * Takes an exclusive LockFileEx lock on one byte of a file, polling until a deadline, then moves
 * the open handle into a WindowsFileLock that keeps the lock until it is destroyed. On the other
 * ways out the HandlePtr closes the file.
 */
#include "platform/file_lock.h"

#include <stdexcept>
#include <thread>

#include "platform/windows_api.h"

namespace orvo {
namespace {

// A LockFileEx lock belongs to the handle: closing it, or the process
// ending, releases it.
class WindowsFileLock : public FileLock {
 public:
  explicit WindowsFileLock(windows::HandlePtr file) : file_(std::move(file)) {}
  ~WindowsFileLock() override {
    // The range must match the one locked: one byte at offset 0. This body runs before file_ is
    // destroyed, so the handle is still open.
    OVERLAPPED where{};
    ::UnlockFileEx(file_.get(), 0, 1, 0, &where);
  }
  WindowsFileLock(const WindowsFileLock&) = delete;
  WindowsFileLock& operator=(const WindowsFileLock&) = delete;

 private:
  windows::HandlePtr file_;
};

}  // namespace

std::unique_ptr<FileLock> LockFile(const std::filesystem::path& path, std::chrono::milliseconds wait) {
  // The descriptor must outlive the CreateFileW call that uses it; when it is null the file gets
  // default security. Sharing is granted there so that a second process can open the file and wait
  // for the lock, instead of failing at the open.
  const windows::LocalPtr<void> descriptor = windows::OwnerOnlyDescriptor();
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor.get(), FALSE};
  // FILE_FLAG_OPEN_REPARSE_POINT: a link under the name is opened itself and
  // then refused, never followed.
  windows::HandlePtr file = windows::OwnHandle(::CreateFileW(
      path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      descriptor ? &attributes : nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file) {
    throw std::runtime_error("Não foi possível abrir o arquivo de trava " + windows::Narrow(path.wstring()) + ": " +
                             windows::ErrorText(::GetLastError()));
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(file.get(), &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    throw std::runtime_error("O arquivo de trava " + windows::Narrow(path.wstring()) + " não é um arquivo comum");
  }
  const auto limite = std::chrono::steady_clock::now() + wait;
  for (;;) {
    // The zeroed structure means offset 0. Windows allows locking a range past the end, so an
    // empty file works.
    OVERLAPPED where{};
    if (::LockFileEx(file.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &where)) {
      return std::make_unique<WindowsFileLock>(std::move(file));
    }
    const DWORD erro = ::GetLastError();
    // A lock violation means another holder has the byte, which is the case worth waiting for;
    // other errors would not clear by retrying.
    if (erro != ERROR_LOCK_VIOLATION && erro != ERROR_IO_PENDING) {
      throw std::runtime_error("Não foi possível travar o arquivo " + windows::Narrow(path.wstring()) + ": " +
                               windows::ErrorText(erro));
    }
    if (std::chrono::steady_clock::now() >= limite) return nullptr;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace orvo
