/*
 * Keeps the login profile as one fixed 64-byte image that Save builds in memory and Load takes
 * apart at the same offsets. Setters change only the object, so nothing reaches the disk until
 * Save runs. Load clears the object before it opens the file, so values set earlier are lost even
 * when it fails.
 */
#include "game/net/rooms/CQuenloProfile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// A single write may take only part of the data, so the loop advances by what was taken and asks
// again. A signal that interrupts the call is retried; any other error, or a write of zero bytes,
// ends in false.
bool WriteAll(int fd, const void* data, size_t size)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (size > 0)
    {
        const ssize_t n = ::write(fd, bytes, size);
        if (n < 0 && errno == EINTR)
        {
            continue;
        }
        if (n <= 0)
        {
            return false;
        }
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

} // namespace

void CQuenloProfile::SetField(char (&field)[kFieldSize], const char* text)
{
    if (text == nullptr)
    {
        return;
    }
    const size_t length = std::strlen(text);
    // 15 characters and the zero fill the 16-byte field; 16 characters would leave no room for the
    // zero.
    if (length >= kFieldSize)
    {
        return;
    }
    std::memcpy(field, text, length + 1);
}

bool CQuenloProfile::Save()
{
    if (m_remember == 0)
    {
        std::memset(m_password, 0, sizeof m_password);
    }
    uint8_t image[kFileSize] = {};
    std::memcpy(image, kHeader, kHeaderSize);
    // The flag sits at byte 31, the user name at 32 to 47 and the password field at 48 to 63.
    image[kHeaderSize] = m_remember;
    std::memcpy(image + kHeaderSize + 1, m_userName, kFieldSize);
    std::memcpy(image + kHeaderSize + 1 + kFieldSize, m_password, kFieldSize);

    const std::string path = Path();
    const std::string temporary = path + ".tmp";
    // Owner read and write only, whatever the umask or an older file had.
    ::unlink(temporary.c_str());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
    {
        return false;
    }
    bool written = ::fchmod(fd, 0600) == 0 && WriteAll(fd, image, sizeof image) && ::fsync(fd) == 0;
    // close stands on the left of the && so that the descriptor is released even when an earlier
    // step failed.
    written = ::close(fd) == 0 && written;
    std::memset(image, 0, sizeof image);
    // rename replaces the old profile in one step, so a failed write leaves the previous file in
    // place.
    if (!written || std::rename(temporary.c_str(), path.c_str()) != 0)
    {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

bool CQuenloProfile::Load()
{
    std::memset(m_userName, 0, sizeof m_userName);
    std::memset(m_password, 0, sizeof m_password);
    m_remember = 0;

    const int fd = ::open(Path().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
    {
        return false;
    }
    uint8_t image[kFileSize] = {};
    size_t have = 0;
    while (have < sizeof image)
    {
        const ssize_t n = ::read(fd, image + have, sizeof image - have);
        if (n < 0 && errno == EINTR)
        {
            continue;
        }
        if (n <= 0)
        {
            break;
        }
        have += static_cast<size_t>(n);
    }
    ::close(fd);
    // The header compares as text: up to its zero, which must be there.
    if (have <= kHeaderSize || std::memcmp(image, kHeader, kHeaderSize) != 0)
    {
        std::memset(image, 0, sizeof image);
        return false;
    }
    m_remember = image[kHeaderSize];
    std::memcpy(m_userName, image + kHeaderSize + 1, kFieldSize);
    std::memcpy(m_password, image + kHeaderSize + 1 + kFieldSize, kFieldSize);
    // A file may hold 16 characters without a zero: the texts end in the
    // field whatever it holds.
    m_userName[kFieldSize - 1] = '\0';
    m_password[kFieldSize - 1] = '\0';
    std::memset(image, 0, sizeof image);
    return true;
}
