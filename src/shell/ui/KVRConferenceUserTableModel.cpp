/*
 * Wraps the shared room state in a one-column table model. refresh copies the rows from the user
 * list, and data builds each row's view on demand, using a context taken from the room's config
 * and state. Because data asks for a fresh view on every call, a row whose user has left since the
 * last refresh returns empty data until the next refresh.
 */
#include "shell/ui/KVRConferenceUserTableModel.h"

#include "app/KVRConfig.h"
#include "room/KVRConferenceUserList.h"
#include "shell/KVRRoomRole.h"

KVRConferenceUserTableModel::KVRConferenceUserTableModel(KVRRoomState room, QObject* parent)
    : QAbstractTableModel(parent), room_(std::move(room)) {}

void KVRConferenceUserTableModel::refresh() {
    // The reset tells attached views to drop their indexes and selection, since the row count and
    // order may change.
    beginResetModel();
    if (room_.users)
        rows_.refresh(*room_.users);
    else
        rows_ = {};
    endResetModel();
}

KVRRoomKind KVRConferenceUserTableModel::kind() const { return KVRRoomRole::kindOf(room_.config.get()); }

KVRConferenceUserRows::Context KVRConferenceUserTableModel::context() const {
    KVRConferenceUserRows::Context c;
    // Without a config the product type is 0.
    c.productType = room_.config ? room_.config->productType() : 0;
    c.kind = kind();
    c.state = room_.state.get();
    c.rooms = room_.rooms.get();
    return c;
}

int KVRConferenceUserTableModel::rowCount(const QModelIndex& parent) const {
    // The table is flat, so child indexes have no rows.
    return parent.isValid() ? 0 : static_cast<int>(rows_.rowCount());
}

int KVRConferenceUserTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 1; }

QVariant KVRConferenceUserTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || !room_.users || index.row() < 0) return {};
    const auto view = rows_.rowView(static_cast<size_t>(index.row()), *room_.users, context());
    // A user who left since the last refresh shows no row content.
    if (!view) return {};
    switch (role) {
        case Qt::DisplayRole: return QString::fromStdString(view->alias);
        case UserIDRole: return QString::fromStdString(view->userID);
        case IconsRole: {
            QStringList names;
            for (const auto& icon : view->icons) names << QString::fromStdString(icon.name);
            return names;
        }
        case UserTypeRole: {
            // The user type is looked up by ID in the list itself; a user who has left gives an
            // invalid variant.
            auto user = room_.users->getAtByID(view->userID);
            return user ? QVariant::fromValue<qlonglong>(user->userType()) : QVariant();
        }
        case Qt::AccessibleTextRole: return QString::fromStdString(view->alias);
        // The accessible description and the tooltip share the row's description in words.
        case Qt::AccessibleDescriptionRole:
        case Qt::ToolTipRole: return QString::fromStdString(view->description());
        default: return {};
    }
}
