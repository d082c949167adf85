#pragma once

// A small file system mounted for a test or a probe: read-only, or filled up; and a file or
// folder made read-only where it stands.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <sys/mount.h>
#include <unistd.h>

namespace tov::test {

// A tmpfs of its own at `path` (needs root, as the test script and CI run); unmounted when
// the object goes.
class SmallDisk {
public:
  // False when it cannot be mounted.
  [[nodiscard]] bool mount(const QString& path, const char* options, unsigned long flags = 0) {
    m_path = path;
    QDir().mkpath(path);
    if (::geteuid() != 0 ||
        ::mount("tmpfs", QFile::encodeName(path).constData(), "tmpfs", flags, options) != 0)
      return false;
    m_mounted = true;
    return true;
  }
  void unmount() {
    if (m_mounted)
      ::umount2(QFile::encodeName(m_path).constData(), MNT_DETACH);
    m_mounted = false;
  }
  ~SmallDisk() { unmount(); }

  // Fills the disk with a file in `folder` until a write fails, then frees `sparePages`
  // pages of 4 KB: the room left for what comes next. False when a file cannot be made.
  [[nodiscard]] static bool fill(const QString& folder, int sparePages = 0) {
    const QByteArray page(4096, 'f');
    QStringList spares;
    for (int i = 0; i < sparePages; ++i) {
      spares.append(folder + QStringLiteral("/spare-%1").arg(i));
      QFile spare(spares.last());
      if (!spare.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || spare.write(page) != page.size())
        return false;
    }
    QFile filler(folder + QStringLiteral("/filler"));
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
      return false;
    while (filler.write(page) == page.size()) {
    }
    filler.close();
    for (const QString& spare : spares) {
      if (!QFile::remove(spare))
        return false;
    }
    return true;
  }

private:
  QString m_path;
  bool m_mounted = false;
};

// `path`, a file or a folder, made read-only where it stands, while what holds it stays
// writable: bound onto itself and the binding remounted read-only (needs root, as the test
// script and CI run). Undone when the object goes.
class ReadOnlyBinding {
public:
  // False when it cannot be bound.
  [[nodiscard]] bool bind(const QString& path) {
    const QByteArray target = QFile::encodeName(path);
    if (::geteuid() != 0 || ::mount(target.constData(), target.constData(), nullptr, MS_BIND, nullptr) != 0)
      return false;
    m_path = target;
    if (::mount(nullptr, target.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
      unbind();
      return false;
    }
    return true;
  }
  void unbind() {
    if (!m_path.isEmpty())
      ::umount2(m_path.constData(), MNT_DETACH);
    m_path.clear();
  }
  ~ReadOnlyBinding() { unbind(); }

private:
  QByteArray m_path;
};

} // namespace tov::test
