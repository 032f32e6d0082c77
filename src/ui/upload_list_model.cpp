#include "ui/upload_list_model.h"

#include <iterator>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "ui/texts.h"
#include "ui/translation.h"

namespace brenvale::ui {

void UploadListModel::setJobs(std::vector<journal::ListedJob> jobs) {
  if (jobs_.empty() || jobs.empty()) {
    // Nothing to keep in place: hand the rows over whole.
    if (jobs_.empty() && jobs.empty()) return;
    beginResetModel();
    jobs_ = std::move(jobs);
    endResetModel();
    return;
  }
  const auto sameRows = [&] {
    if (jobs.size() != jobs_.size()) return false;
    for (size_t i = 0; i < jobs.size(); ++i) {
      if (jobs[i].ID != jobs_[i].ID) return false;
    }
    return true;
  };
  if (sameRows()) {
    // The usual reload: progress and states changed, the rows did not.
    int first = -1;
    int last = -1;
    for (size_t i = 0; i < jobs.size(); ++i) {
      if (jobs[i] == jobs_[i]) continue;
      if (first < 0) first = static_cast<int>(i);
      last = static_cast<int>(i);
    }
    jobs_ = std::move(jobs);
    if (first >= 0) emit dataChanged(index(first), index(last));
    return;
  }

  // Remove the rows that went, in runs from the end.
  std::unordered_set<std::string_view> keep;
  keep.reserve(jobs.size());
  for (const auto& job : jobs) keep.insert(job.ID);
  for (int i = static_cast<int>(jobs_.size()) - 1; i >= 0;) {
    if (keep.count(jobs_[i].ID)) {
      --i;
      continue;
    }
    const int end = i;
    while (i >= 0 && !keep.count(jobs_[i].ID)) --i;
    beginRemoveRows({}, i + 1, end);
    jobs_.erase(jobs_.begin() + i + 1, jobs_.begin() + end + 1);
    endRemoveRows();
  }

  // The journal lists in insertion order, so the rows that stay keep their order; if
  // they ever did not, they are put in the new order as a layout change, which the
  // selection and the current row follow.
  size_t matched = 0;
  for (const auto& job : jobs) {
    if (matched < jobs_.size() && jobs_[matched].ID == job.ID) ++matched;
  }
  if (matched != jobs_.size()) reorder(jobs);

  // Insert the new rows where they belong, in runs.
  size_t row = 0;
  for (size_t n = 0; n < jobs.size();) {
    if (row < jobs_.size() && jobs_[row].ID == jobs[n].ID) {
      jobs_[row++] = std::move(jobs[n++]);
      continue;
    }
    const size_t start = n;
    while (n < jobs.size() && !(row < jobs_.size() && jobs_[row].ID == jobs[n].ID)) ++n;
    beginInsertRows({}, static_cast<int>(row), static_cast<int>(row + (n - start) - 1));
    jobs_.insert(jobs_.begin() + static_cast<std::ptrdiff_t>(row),
                 std::make_move_iterator(jobs.begin() + static_cast<std::ptrdiff_t>(start)),
                 std::make_move_iterator(jobs.begin() + static_cast<std::ptrdiff_t>(n)));
    endInsertRows();
    row += n - start;
  }
  changedAll();
}

void UploadListModel::reorder(const std::vector<journal::ListedJob>& order) {
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  std::unordered_map<std::string_view, int> oldRow;
  for (size_t i = 0; i < jobs_.size(); ++i) oldRow.emplace(jobs_[i].ID, static_cast<int>(i));
  std::vector<journal::ListedJob> reordered;
  reordered.reserve(jobs_.size());
  std::vector<int> newRow(jobs_.size());
  for (const auto& job : order) {
    auto it = oldRow.find(job.ID);
    if (it == oldRow.end()) continue;
    newRow[static_cast<size_t>(it->second)] = static_cast<int>(reordered.size());
    reordered.push_back(std::move(jobs_[static_cast<size_t>(it->second)]));
  }
  const QModelIndexList from = persistentIndexList();
  QModelIndexList to;
  to.reserve(from.size());
  for (const QModelIndex& index : from)
    to.append(this->index(newRow[static_cast<size_t>(index.row())]));
  jobs_ = std::move(reordered);
  changePersistentIndexList(from, to);
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void UploadListModel::setEngineRunning(bool running) {
  if (running == engineRunning_) return;
  engineRunning_ = running;
  changedAll();
}

void UploadListModel::changedAll() {
  if (!jobs_.empty()) emit dataChanged(index(0), index(rowCount() - 1));
}

const journal::ListedJob* UploadListModel::job(int row) const {
  if (row < 0 || row >= rowCount()) return nullptr;
  return &jobs_[static_cast<size_t>(row)];
}

int UploadListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(jobs_.size());
}

namespace {

// A job without a file name is listed under a stand-in, in the user's language.
QString filename(const journal::ListedJob& job) {
  if (job.Filename == journal::UnknownPhotoName) return shown(job.Filename);
  return QString::fromStdString(job.Filename);
}

}  // namespace

QVariant UploadListModel::data(const QModelIndex& index, int role) const {
  const journal::ListedJob* job = this->job(index.row());
  if (!job || !index.isValid()) return {};
  switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
      return filename(*job);
    case DetailRole:
    case Qt::AccessibleDescriptionRole:
      return uploadDetail(*job);
    case Qt::ToolTipRole:
      // Both lines in full, for rows too narrow to show them.
      return filename(*job) + QLatin1Char('\n') + uploadDetail(*job);
    case ActionsEnabledRole:
      return engineRunning_ && job->State != journal::StateComplete &&
             job->State != journal::StateCancelled;
    default:
      return {};
  }
}

}  // namespace brenvale::ui
