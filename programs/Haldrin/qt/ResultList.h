// The result list (Qt): a list view in report view, like the frame's,
// whose rows are the acquired block itself (BlockRows.h).
#pragma once

#include <QAbstractTableModel>
#include <QTableView>
#include <cstdint>
#include <string>
#include <vector>

#include "BlockRows.h"

namespace haldrin {

// Rows of an acquired block, as BlockRows gives them.
class BlockModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit BlockModel(QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  int insertColumnAt(int position, const QString& heading, Qt::Alignment alignment);
  bool removeColumnAt(int position);
  void removeAllRows();
  // Replaces the rows by `points` rows of a block of `channels` channels,
  // channel after channel (`points` samples each). Copies the block.
  void setBlock(const float* block, uint32_t points, int channels);

  QString text(int row, int column) const;

 private:
  struct Column {
    QString heading;
    Qt::Alignment alignment;
  };
  std::vector<Column> columns_;
  BlockRows rows_;
};

class ResultList : public QTableView {
  Q_OBJECT
 public:
  explicit ResultList(QWidget* parent = nullptr);

  // The frame's list-view operations (format values of controls.h).
  int insertColumn(int position, const std::string& heading, int format, int widthPixels);
  bool deleteColumn(int position);
  void deleteAllItems();
  // Fills the rows from a block (see BlockModel::setBlock).
  void setBlock(const float* block, uint32_t points, int channels);

  QString itemText(int row, int column) const;
  int itemCount() const;
  int columnCount() const;
  Qt::Alignment columnAlignment(int column) const;

 private:
  BlockModel model_;
};

}  // namespace haldrin
