// The game's folder for zq-register-open when the menu starts it without a
// file: zq-register works on the zq.sav of its working folder, so the
// launcher needs the game's folder before it can start the tool.
//
//   zq-register-choose-folder [--ask]
//
// prints the folder on standard output and exits 0:
// - the folder remembered from an earlier choice, while it still holds
//   zq.sav (unless --ask);
// - else the one the player chooses in the desktop's folder chooser (Qt's
//   QFileDialog, which is the desktop's own where the platform theme
//   provides one). A folder without zq.sav is refused with a message that
//   says so, and the chooser opens again. The choice is remembered in
//   $XDG_CONFIG_HOME/zq-register/zq-register-open.ini (default ~/.config;
//   key game_folder), written only when a folder has been chosen.
// When the player cancels, nothing is written or printed, and it exits 1.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QSettings>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>

namespace {

const char RECORD_FILE_NAME[] = "zq.sav";
const char SETTINGS_KEY[] = "game_folder";

bool holds_record_file(const QString &folder) {
  return QFileInfo(QDir(folder).filePath(RECORD_FILE_NAME)).isFile();
}

QString settings_file() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
         "/zq-register/zq-register-open.ini";
}

QSettings remembered() {
  return QSettings(settings_file(), QSettings::IniFormat);
}

void say_no_record_file(const QString &folder, const QString &what) {
  const QString text =
      QString::fromUtf8("%1 に zq.sav (ゲームの記録ファイル) がありません。\n"
                        "zq.sav のある、ゲームのフォルダを選んでください。\n\n"
                        "%2 %1 holds no zq.sav, the game's record file.\n"
                        "Choose the game's folder, the one with zq.sav in it.")
          .arg(QDir::toNativeSeparators(folder), what);
  fprintf(stderr, "zq-register-open: %s holds no zq.sav\n", qPrintable(folder));
  QMessageBox::warning(nullptr, QString::fromUtf8("zq.sav がありません / No zq.sav"),
                       text);
}

} // namespace

int main(int argc, char **argv) {
  bool ask = argc == 2 && strcmp(argv[1], "--ask") == 0;
  if (argc > 2 || (argc == 2 && !ask)) {
    fputs("usage: zq-register-choose-folder [--ask]\n", stderr);
    return 2;
  }
  // Qt's own folder chooser keeps its history in the user's QtProject.conf;
  // here it goes to a folder that ends with the process, so that a
  // cancelled choice leaves nothing behind.
  QTemporaryDir scratch_settings;
  if (scratch_settings.isValid()) {
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       scratch_settings.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                       scratch_settings.path());
  }
  QApplication application(argc, argv);
  application.setApplicationName("zq-register");
  application.setDesktopFileName("zq-register");

  QString folder = remembered().value(SETTINGS_KEY).toString();
  if (!ask && !folder.isEmpty() && holds_record_file(folder)) {
    printf("%s\n", QFile::encodeName(folder).constData());
    return 0;
  }
  if (!folder.isEmpty() && !ask && QDir(folder).exists())
    say_no_record_file(folder, "The game's folder chosen before,");
  if (folder.isEmpty() || !QDir(folder).exists())
    folder = QDir::homePath();

  const QString title = QString::fromUtf8(
      "ゲームのフォルダ (zq.sav のあるフォルダ) / The game's folder, with zq.sav");
  for (;;) {
    QString chosen = QFileDialog::getExistingDirectory(nullptr, title, folder);
    if (chosen.isEmpty())
      return 1;
    if (holds_record_file(chosen)) {
      QSettings settings = remembered();
      settings.setValue(SETTINGS_KEY, chosen);
      settings.sync();
      if (settings.status() != QSettings::NoError)
        fprintf(stderr, "zq-register-open: cannot remember the folder in %s\n",
                qPrintable(settings.fileName()));
      printf("%s\n", QFile::encodeName(chosen).constData());
      return 0;
    }
    say_no_record_file(chosen, "The folder");
    folder = chosen;
  }
}
