#pragma once

#include "platform/Applications.h"
#include "shelf/items/ShelfItem.h"

#include <QDialog>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUrl>

#include <optional>

class QCheckBox;
class QComboBox;
class QListWidget;
class QMenu;
struct ShelfMenuSelection;
class ShelfSelectionModel;
class ShelfStateViewModel;

// The application chooser of "Other…": the desktop's applications, those recommended for the
// document enabled and the rest greyed out until "All Applications" is chosen, and the
// "Always Open With" box. Free-standing, not modal; it deletes itself when closed.
class AppChooserDialog : public QDialog {
    Q_OBJECT
public:
    enum class Mode { recommended, all };

    AppChooserDialog(const QList<pelmora::DesktopApplication> &applications, QSet<QString> recommended,
                     const QString &documentName, QWidget *parent = nullptr);

    Mode mode() const { return m_mode; }
    void setMode(Mode mode);
    // Whether the application with that id can be chosen now.
    bool isEnabled(const QString &id) const;
    // Selects the application with that id when it can be chosen.
    bool select(const QString &id);
    QString selectedId() const;
    bool alwaysOpenWith() const;

    QListWidget *list() const { return m_list; }
    QComboBox *modePopup() const { return m_popup; }
    QCheckBox *alwaysBox() const { return m_always; }

signals:
    // "Open" with an application selected.
    void applicationChosen(const QString &id, bool alwaysOpenWith);

private:
    void refreshEnabled();

    Mode m_mode = Mode::recommended;
    QSet<QString> m_recommended;
    QListWidget *m_list = nullptr;
    QComboBox *m_popup = nullptr;
    QCheckBox *m_always = nullptr;
};

// "Open With": the submenu of a tile's context menu and what its entries do. It works on the
// selection when an entry is chosen; "Other…" on the clicked tile's item alone. GUI thread.
class OpenWithActions : public QObject {
    Q_OBJECT
public:
    OpenWithActions(ShelfStateViewModel &shelf, ShelfSelectionModel &selection, pelmora::Applications &applications,
                    QObject *parent = nullptr);
    ~OpenWithActions() override;

    // Fills the empty `menu`: the default application of the clicked item first, marked
    // " (default)", then the others that open the item (or the first thing the selection
    // opens), then "Other…". Entries act when chosen.
    void fillMenu(QMenu *menu, const ShelfItem &clicked, const ShelfMenuSelection &selection);

    // Opens every selected file and link together with the application.
    void openSelection(const QString &applicationId);
    // Shows the chooser for the clicked item; a text or a file that is gone shows nothing.
    // Returns the chooser, which is already shown.
    AppChooserDialog *showChooser(const ShelfItem &clicked);
    // What the chooser does once an application was chosen: make it the default first when
    // asked, then open the document with it.
    void openChosen(const QString &applicationId, const QUrl &document, bool alwaysOpenWith);

    // Property names of the submenu's entries: the application's id, or true for "Other…".
    static constexpr const char *applicationProperty = "openWithApplication";
    static constexpr const char *otherProperty = "openWithOther";

private:
    std::optional<QUrl> documentOf(const ShelfItem &item);

    ShelfStateViewModel &m_shelf;
    ShelfSelectionModel &m_selection;
    pelmora::Applications &m_applications;
    QList<QPointer<AppChooserDialog>> m_choosers;
};
