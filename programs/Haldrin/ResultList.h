// The result list: a list view in report view, like the frame's, whose
// rows are the acquired block itself. The cells are formatted when the view
// shows them, so that listing 500,000 samples costs one copy of the block
// instead of a widget item per cell.
#pragma once

#include <QAbstractTableModel>
#include <QTableView>
#include <cstdint>
#include <vector>

namespace haldrin {

// Rows of an acquired block: column 0 is the row number ("%d"), column
// j + 1 sample `row` of the j-th channel of the block ("%f").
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
  std::vector<float> block_;
  int rows_ = 0;
  int channels_ = 0;
};

class ResultList : public QTableView {
  Q_OBJECT
 public:
  explicit ResultList(QWidget* parent = nullptr);

  // The frame's list-view operations (format values of controls.h).
  int insertColumn(int position, const QString& heading, int format, int widthPixels);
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
