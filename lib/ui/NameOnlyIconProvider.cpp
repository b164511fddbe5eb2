// Name-only file pictures.
#include "ui/NameOnlyIconProvider.h"

#include <QFileInfo>
#include <QFileSystemModel>
#include <QMimeDatabase>

namespace ui {
namespace {

// MatchExtension makes the database judge by the file name alone, so no file is opened; a name it
// does not know gets the database's default type.
QMimeType MimeTypeByName(const QFileInfo& info) {
  return QMimeDatabase().mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension);
}

}  // namespace

TNameOnlyIconProvider::TNameOnlyIconProvider() { setOptions(DontUseCustomDirectoryIcons); }

// A root is also a directory, so it is tested first; a file takes its type's themed picture, then
// the generic one, and anything left gets Qt's plain file picture.
QIcon TNameOnlyIconProvider::icon(const QFileInfo& info) const {
  if (info.isRoot()) return QFileIconProvider::icon(Drive);
  if (info.isDir()) return QFileIconProvider::icon(Folder);
  if (info.isFile()) {
    const QMimeType mime = MimeTypeByName(info);
    QIcon themed = QIcon::fromTheme(mime.iconName());
    if (themed.isNull()) themed = QIcon::fromTheme(mime.genericIconName());
    if (!themed.isNull()) return themed;
  }
  return QFileIconProvider::icon(File);
}

QString TNameOnlyIconProvider::type(const QFileInfo& info) const {
  // Qt's answer for anything but a regular file comes from the entry's kind alone.
  if (!info.isFile() || info.isRoot()) return QFileIconProvider::type(info);
  const QMimeType mime = MimeTypeByName(info);
  return mime.comment().isEmpty() ? mime.name() : mime.comment();
}

// A function-local static is built on first call and lives until the program exits, which keeps
// the pointer handed to models valid.
TNameOnlyIconProvider* NameOnlyIconProvider() {
  static TNameOnlyIconProvider provider;
  return &provider;
}

void UseNameOnlyIcons(QFileSystemModel* model) { model->setIconProvider(NameOnlyIconProvider()); }

}  // namespace ui
