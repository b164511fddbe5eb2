// File and folder pictures that never read a file: the file dialogs and the directory
// chooser list folders such as /proc, whose "files" can block or take ages when read.
#pragma once

#include <QFileIconProvider>

class QFileSystemModel;

namespace ui {

/// Chooses pictures and type names from the entry's kind and its name's extension only.
/// Qt's own provider reads each file's first bytes to guess its type.
class TNameOnlyIconProvider : public QFileIconProvider {
 public:
  TNameOnlyIconProvider();
  using QFileIconProvider::icon;
  QIcon icon(const QFileInfo& info) const override;
  QString type(const QFileInfo& info) const override;
};

/// The one name-only provider of the program. It is never destroyed while the program runs:
/// a model's worker thread may still ask it while the model is being torn down.
TNameOnlyIconProvider* NameOnlyIconProvider();

/// Gives the model the name-only provider.
void UseNameOnlyIcons(QFileSystemModel* model);

}  // namespace ui
