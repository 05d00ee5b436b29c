#pragma once
// The shared folder's rows: each file's display name with the system's icon for its extension.
#include <QTableWidget>
#include <string>
#include <vector>

#include "tools/KVRShareFileInfo.h"

class KVRShareFileTableView : public QTableWidget {
    Q_OBJECT
public:
    explicit KVRShareFileTableView(QWidget* parent = nullptr);

    // Keeps the selection on the same stored name when it is still listed.
    void refresh(const std::vector<KVRShareFileInfo>& files);
    int count() const { return rowCount(); }
    bool isSelected() const { return selectedRow() >= 0; }
    bool isExist(const std::string& displayName) const;
    int selectedRow() const;
    // The stored name ("name.owner") of the selected row; empty when none is.
    std::string selectedFileName() const;

private:
    std::vector<std::string> stored_;
};
