// The saved preferences as one typed table: each entry names its key in the preference
// file, its type, its value when unset and the range a stored value must lie in. A value
// that is unset, unreadable or out of range reads as the entry's default, so a file
// edited by hand never reaches the program as nonsense.
#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <limits>
#include <memory>

namespace brenvale::ui {

template <typename T>
struct Preference {
  const char* key;
  T fallback;
  T lowest = std::numeric_limits<T>::lowest();
  T highest = std::numeric_limits<T>::max();
};

namespace preference {

inline constexpr Preference<bool> kLoginStartupConfigured{"loginStartupConfigured", false};
inline constexpr Preference<bool> kNotifyWhenFinished{"notifyWhenFinished", true};
inline constexpr Preference<bool> kUploadLimitOn{"uploadLimitOn", false};
// In MB/s of 1,000,000 bytes; the value stays while the limit is off.
inline constexpr Preference<double> kUploadLimitMBps{"uploadLimitMBps", 5.0, 0.1, 1000};
inline constexpr Preference<bool> kPauseOnMetered{"pauseOnMetered", true};
inline constexpr Preference<bool> kPauseOnBattery{"pauseOnBattery", false};  // and power saver
// How long a watched photo must stay unchanged before it is taken.
inline constexpr Preference<int> kWatchSettleSeconds{"watchSettleSeconds", 3, 0, 600};

}  // namespace preference

// Where preferences are kept: the user's preference file, or memory for a run that
// must not write it. Shared by copies, so every holder sees every change.
class Preferences {
 public:
  class Store {
   public:
    virtual ~Store() = default;
    // Invalid when the key is unset.
    virtual QVariant Read(const QString& key) const = 0;
    virtual void Write(const QString& key, const QVariant& value) = 0;
  };

  // Nothing behind it yet: the window's defaults fill in Saved().
  Preferences() = default;
  // QSettings' file of the application (BRENVALE/Uploader.conf).
  static Preferences Saved();
  // Kept in memory from values (key → value) on; nothing is written to disk.
  static Preferences InMemory(QVariantMap values = {});

  explicit operator bool() const { return store_ != nullptr; }

  template <typename T>
  T Get(const Preference<T>& p) const {
    const QVariant stored = store_->Read(QString::fromLatin1(p.key));
    if (!stored.isValid()) return p.fallback;
    if constexpr (std::is_same_v<T, bool>) {
      return stored.toBool();
    } else {
      bool ok = false;
      T value{};
      if constexpr (std::is_same_v<T, double>) {
        value = stored.toDouble(&ok);
      } else {
        static_assert(std::is_same_v<T, int>);
        value = stored.toInt(&ok);
      }
      return ok && value >= p.lowest && value <= p.highest ? value : p.fallback;
    }
  }

  template <typename T>
  void Set(const Preference<T>& p, const T& value) const {
    store_->Write(QString::fromLatin1(p.key), QVariant::fromValue(value));
  }

 private:
  explicit Preferences(std::shared_ptr<Store> store) : store_(std::move(store)) {}
  std::shared_ptr<Store> store_;
};

// The upload speed limit as the user set it.
inline constexpr double kMinUploadLimit = preference::kUploadLimitMBps.lowest;  // MB/s
inline constexpr double kMaxUploadLimit = preference::kUploadLimitMBps.highest;
struct UploadLimitSetting {
  bool on = preference::kUploadLimitOn.fallback;
  double megabytesPerSecond = preference::kUploadLimitMBps.fallback;
  friend bool operator==(const UploadLimitSetting&, const UploadLimitSetting&) = default;
};
UploadLimitSetting SavedUploadLimit(const Preferences& preferences);
void SaveUploadLimit(const Preferences& preferences, const UploadLimitSetting& limit);

// When uploads wait for the desktop's conditions.
struct PausePreferences {
  bool onMetered = preference::kPauseOnMetered.fallback;
  bool onBattery = preference::kPauseOnBattery.fallback;  // also in the power saver profile
  friend bool operator==(const PausePreferences&, const PausePreferences&) = default;
};
PausePreferences SavedPausePreferences(const Preferences& preferences);
void SavePausePreferences(const Preferences& preferences, const PausePreferences& pauses);

}  // namespace brenvale::ui
