/*
 * Supplies the two places preferences can live, the QSettings file or a map in memory, and wraps
 * each in a shared store. The save and load helpers turn pairs of entries into small structs and
 * back. Reads go through Get, which applies defaults and ranges; writes go through Set, which
 * stores the value unchecked.
 */
#include "ui/preferences.h"

#include <QSettings>

namespace brenvale::ui {

namespace {

class SettingsFile : public Preferences::Store {
 public:
  // A key missing from the file gives an invalid QVariant, which Get turns into the entry's
  // default.
  QVariant Read(const QString& key) const override { return QSettings().value(key); }
  void Write(const QString& key, const QVariant& value) override {
    QSettings().setValue(key, value);
  }
};

class Memory : public Preferences::Store {
 public:
  explicit Memory(QVariantMap values) : values_(std::move(values)) {}
  QVariant Read(const QString& key) const override { return values_.value(key); }
  void Write(const QString& key, const QVariant& value) override { values_.insert(key, value); }

 private:
  QVariantMap values_;
};

}  // namespace

Preferences Preferences::Saved() { return Preferences(std::make_shared<SettingsFile>()); }

Preferences Preferences::InMemory(QVariantMap values) {
  return Preferences(std::make_shared<Memory>(std::move(values)));
}

UploadLimitSetting SavedUploadLimit(const Preferences& preferences) {
  return {preferences.Get(preference::kUploadLimitOn),
          preferences.Get(preference::kUploadLimitMBps)};
}

void SaveUploadLimit(const Preferences& preferences, const UploadLimitSetting& limit) {
  // Two separate writes. A rate outside 0.1 to 1000 is stored as given, but 2000 reads back as
  // 5.0.
  preferences.Set(preference::kUploadLimitOn, limit.on);
  preferences.Set(preference::kUploadLimitMBps, limit.megabytesPerSecond);
}

PausePreferences SavedPausePreferences(const Preferences& preferences) {
  return {preferences.Get(preference::kPauseOnMetered),
          preferences.Get(preference::kPauseOnBattery)};
}

void SavePausePreferences(const Preferences& preferences, const PausePreferences& pauses) {
  preferences.Set(preference::kPauseOnMetered, pauses.onMetered);
  preferences.Set(preference::kPauseOnBattery, pauses.onBattery);
}

}  // namespace brenvale::ui
