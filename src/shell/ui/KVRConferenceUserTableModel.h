#pragma once
// The participant rows as a Qt model: one column, one row per listed user (monitors are not), the
// name as display text, the four icon names and the icons in words as roles. The rules are the core's
// (KVRConferenceUserRows); every row looks its user up again when asked.
#include <QAbstractTableModel>
#include <QStringList>

#include "room/KVRRoomState.h"
#include "shell/KVRConferenceUserRows.h"

class KVRConferenceUserTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Roles { UserIDRole = Qt::UserRole + 1, IconsRole, UserTypeRole };

    KVRConferenceUserTableModel(KVRRoomState room, QObject* parent = nullptr);

    // Takes the rows from the room's user list again.
    void refresh();
    KVRConferenceUserRows::Context context() const;
    KVRRoomKind kind() const;
    const KVRConferenceUserRows& rows() const { return rows_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    KVRRoomState room_;
    KVRConferenceUserRows rows_;
};
