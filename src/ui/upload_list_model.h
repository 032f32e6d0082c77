// The jobs the window lists, as a model for the upload list. Reloads update it in
// place, so the view keeps its scroll position, current row and selection while the
// jobs stay.
#pragma once

#include <QAbstractListModel>
#include <vector>

#include "journal/listed_job.h"

namespace brenvale::ui {

class UploadListModel : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Role {
    DetailRole = Qt::UserRole + 1,  // the detail line, as AccessibleDescriptionRole
    ActionsEnabledRole,             // whether the row's "Actions" button works
  };

  explicit UploadListModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}

  // Replaces the jobs: rows of jobs that stay are updated in place (and moved if their
  // order changed), others removed or inserted where they are.
  void setJobs(std::vector<journal::ListedJob> jobs);
  // Whether an engine runs; the "Actions" buttons need one.
  void setEngineRunning(bool running);

  const journal::ListedJob* job(int row) const;
  const std::vector<journal::ListedJob>& jobs() const { return jobs_; }

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  void changedAll();
  // Puts the rows in the order of the same IDs in order (rows are neither added nor
  // removed here).
  void reorder(const std::vector<journal::ListedJob>& order);

  std::vector<journal::ListedJob> jobs_;
  bool engineRunning_ = false;
};

}  // namespace brenvale::ui
