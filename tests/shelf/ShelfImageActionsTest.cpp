// The shelf's image actions and the Convert Image dialog: real image files, the real image
// tools, the real shelf; alerts and the dialog as the user sees them (offscreen).
#include "shelf/views/ShelfImageActions.h"

#include "platform/linux/FreedesktopFileViewer.h"
#include "shelf/files/BookmarkHelpers.h"
#include "shelf/views/ConvertImageDialog.h"
#include "shelf/images/ImageProcessingService.h"
#include "shelf/views/ShelfItemFileActions.h"
#include "shelf/items/ShelfPersistenceService.h"
#include "shelf/items/ShelfSelectionModel.h"
#include "shelf/model/ShelfStateViewModel.h"
#include "tests/support/DiagnosticsRecorder.h"
#include "tests/support/ScopedEnvironmentVariable.h"
#include "tests/support/PumpEvents.h"
#include "tests/support/RecordingUrlOpener.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDBusConnection>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPdfDocument>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>

namespace ShelfImageActionsTests {

// Walks every top-level widget and keeps the message boxes that are on screen. A box that was
// dismissed but not yet deleted is left out, so a count of zero means the user sees none. Tests
// check the count before they read `first()`, which needs a non-empty list.
QList<QMessageBox *> openAlerts()
{
    QList<QMessageBox *> boxes;
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<QMessageBox *>(widget); box && box->isVisible())
            boxes.append(box);
    return boxes;
}

class ShelfImageActionsTest : public ::testing::Test {
protected:
    // Runs before the members go, and deletes the boxes a test leaves open, whether it stopped at
    // a failed ASSERT or simply ended with one showing. Otherwise they would be counted in the
    // next test.
    ~ShelfImageActionsTest() override { qDeleteAll(openAlerts()); }

    // The extension of `name` picks the file format. The check is an EXPECT because an ASSERT
    // cannot be used in a function that returns a value.
    QString picture(const QString &name, QSize size, QColor colour = Qt::darkGreen)
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(colour);
        const QString path = m_dir.filePath(name);
        EXPECT_TRUE(image.save(path));
        return path;
    }
    ShelfItem fileItem(const QString &path)
    {
        return {QUuid::createUuid(), ShelfItemKind::file(BookmarkHelpers::create(path).value()), false};
    }
    // Clears first because `toggle` works relative to what is selected already. The ids go in by
    // the list's order, which lets a test select in another order than the shelf's.
    void select(const QList<ShelfItem> &items)
    {
        m_selection.clear();
        for (const ShelfItem &item : items)
            m_selection.toggle(item.id);
    }
    // Runs `act` and waits for the action's end: the new file, or empty.
    QString finish(ShelfImageActions &actions, const std::function<void()> &act)
    {
        // The spy is connected before `act` runs, so no signal can slip past it.
        QSignalSpy finished(&actions, &ShelfImageActions::actionFinished);
        act();
        // `wait` counts only signals that arrive after it is called, so the action has to report
        // its end from the event loop and not from inside `act`. The limit is two minutes.
        EXPECT_TRUE(finished.wait(120'000));
        // An empty string stands for a failed action and also for a timeout; only the timeout
        // fails the check above.
        return finished.isEmpty() ? QString() : finished.first().first().toString();
    }
    // Only for file items, since the bookmark is dereferenced without a check.
    QString pathOf(const ShelfItem &item) { return BookmarkHelpers::resolve(*item.kind.bookmark()).value().path; }

    // The order of these members matters: the store's path comes from the folder, the shelf is
    // built on the store, and both action objects are built from the shelf, the selection and the
    // image service. They are destroyed in reverse, so the folder goes last.
    QTemporaryDir m_dir;
    ShelfPersistenceService m_store{m_dir.filePath(QStringLiteral("store"))};
    ShelfStateViewModel m_shelf{m_store};
    ShelfSelectionModel m_selection;
    const ImageProcessingService m_images{pelmora::loadImageToolkit(QCoreApplication::applicationDirPath())};
    ShelfImageActions m_actions{m_shelf, m_selection, m_images};
    // The tiles' actions, which ask for the conversion's options and show the failures: over
    // image actions of their own. No session bus: no file manager is asked.
    RecordingUrlOpener m_opener;
    pelmora::FreedesktopFileViewer m_noFileManager{m_opener, QDBusConnection(QStringLiteral("no bus"))};
    // Shares the shelf and the selection with `m_actions` but signals through its own
    // `imageActions()`. A test that goes through the menu must listen there, not on `m_actions`.
    ShelfItemFileActions m_presenter{m_shelf, m_selection, m_noFileManager, m_opener, m_images};
};

// The dialog opens as PNG, actual size, metadata kept, 85 %; the rows come and go with the
// choices, and what it answers follows the controls.
TEST(ConvertImageDialog, ControlsAndWhatTheyAnswer)
{
    ConvertImageDialog dialog;
    // A child widget counts as visible only while its window is shown, so without this the checks
    // for hidden rows would pass for the wrong reason and those for visible rows would fail.
    dialog.show();
    EXPECT_EQ(dialog.formatPopUp()->currentText(), QStringLiteral("PNG"));
    EXPECT_EQ(dialog.sizePopUp()->currentText(), QStringLiteral("Actual Size"));
    EXPECT_TRUE(dialog.preserveMetadataBox()->isChecked());
    EXPECT_EQ(dialog.percentageLabel()->text(), QStringLiteral("85%"));
    EXPECT_FALSE(dialog.compressionSlider()->isVisible());
    EXPECT_FALSE(dialog.customSizeField()->isVisible());
    EXPECT_TRUE(dialog.convertButton()->isDefault());
    ImageConversionOptions options = dialog.options();
    EXPECT_EQ(options.format, ImageFormat::png);
    EXPECT_DOUBLE_EQ(options.compressionQuality, 0.85);
    // An empty limit means the picture keeps its size.
    EXPECT_FALSE(options.maxDimension);
    EXPECT_FALSE(options.removeMetadata);

    // `index` is the place in the format list, so reordering the list breaks this table. The
    // quality row belongs to JPEG and HEIC alone.
    const struct {
        int index;
        ImageFormat format;
        bool compression;
    } formats[] = {{0, ImageFormat::png, false}, {1, ImageFormat::jpeg, true}, {2, ImageFormat::heic, true},
                   {3, ImageFormat::tiff, false}, {4, ImageFormat::bmp, false}};
    for (const auto &f : formats) {
        dialog.formatPopUp()->setCurrentIndex(f.index);
        EXPECT_EQ(dialog.options().format, f.format) << f.index;
        EXPECT_EQ(dialog.compressionSlider()->isVisible(), f.compression) << f.index;
        EXPECT_EQ(dialog.percentageLabel()->isVisible(), f.compression) << f.index;
        EXPECT_EQ(dialog.compressionCaption()->isVisible(), f.compression) << f.index;
    }

    const struct {
        int index;
        std::optional<double> limit;
    } sizes[] = {{0, std::nullopt}, {1, 1280}, {2, 640}, {3, 320}};
    // Typed while the field is hidden, so each preset below has to win over 2000. The same text
    // then counts once the custom entry, index 4, is chosen.
    dialog.customSizeField()->setText(QStringLiteral("2000"));
    for (const auto &s : sizes) {
        dialog.sizePopUp()->setCurrentIndex(s.index);
        EXPECT_EQ(dialog.options().maxDimension, s.limit) << "a number in the hidden field is ignored";
        EXPECT_FALSE(dialog.customSizeField()->isVisible());
    }
    dialog.sizePopUp()->setCurrentIndex(4);
    EXPECT_TRUE(dialog.customSizeField()->isVisible());
    EXPECT_EQ(dialog.options().maxDimension, 2000.0);

    // The label follows the knob, truncating.
    dialog.compressionSlider()->setValue(999);
    // 999 on the slider is a quality of 0.999, or 99.9 %, which is cut to 99 and not rounded to
    // 100.
    EXPECT_EQ(dialog.percentageLabel()->text(), QStringLiteral("99%"));
    EXPECT_DOUBLE_EQ(dialog.options().compressionQuality, 0.999);
    dialog.compressionSlider()->setValue(0);
    EXPECT_EQ(dialog.percentageLabel()->text(), QStringLiteral("0%"));
    // The box says what to keep and the option says what to remove, so the two are opposites.
    dialog.preserveMetadataBox()->setChecked(false);
    EXPECT_TRUE(dialog.options().removeMetadata);

    // A new dialog remembers nothing.
    ConvertImageDialog again;
    // The first dialog still stands at BMP with quality 0, so any choice carried over would show
    // here.
    EXPECT_EQ(again.options().format, ImageFormat::png);
    EXPECT_DOUBLE_EQ(again.options().compressionQuality, 0.85);
}

// Surrounding white space is ignored, and hexadecimal, exponents and infinity are read as numbers.
// The rest of the text must be a number as a whole: "12px" is refused rather than read as 12, and
// so is "1,5". Zero, negative numbers and NaN give no limit either.
TEST(ConvertImageDialog, CustomSizes)
{
    const struct {
        const char *text;
        std::optional<double> limit;
    } cases[] = {
        {" 2000 ", 2000}, {"\t1920.5\n", 1920.5}, {"0x10", 16}, {"1e3", 1000}, {"inf", INFINITY},
        {"", std::nullopt}, {"   ", std::nullopt}, {"abc", std::nullopt}, {"12px", std::nullopt},
        {"-5", std::nullopt}, {"0", std::nullopt}, {"nan", std::nullopt}, {"1,5", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ConvertImageDialog::parseCustomSize(QString::fromUtf8(c.text)), c.limit) << c.text;
    EXPECT_EQ(ConvertImageDialog::percentText(0.85), QStringLiteral("85%"));
    EXPECT_EQ(ConvertImageDialog::percentText(0.999), QStringLiteral("99%"));
    EXPECT_EQ(ConvertImageDialog::percentText(0), QStringLiteral("0%"));
}

// Remove Background adds a new temporary item each time; the photo's own item stays.
TEST_F(ShelfImageActionsTest, RemoveBackgroundAddsTheCutOut)
{
    // A flat background with one blue block gives the background removal a clear foreground to
    // find.
    QImage photo(300, 200, QImage::Format_RGB32);
    photo.fill(QColor(210, 210, 215));
    // The unnamed painter is destroyed at the end of this statement, so painting is over before
    // the image is saved.
    QPainter(&photo).fillRect(QRect(110, 60, 80, 80), QColor(20, 40, 200));
    const QString path = m_dir.filePath(QStringLiteral("photo.png"));
    ASSERT_TRUE(photo.save(path));
    const ShelfItem item = fileItem(path);
    m_shelf.setItems({item});
    select({item});

    // The selection is not set again between the rounds. The second result is once more
    // `photo_no_bg.png`, which shows that it was made from the photo and not from the first
    // cut-out.
    for (int round = 1; round <= 2; ++round) {
        const QString result = finish(m_actions, [&] { m_actions.removeBackground(); });
        ASSERT_EQ(m_shelf.items().size(), 1 + round);
        EXPECT_EQ(m_shelf.items().first(), item);
        const ShelfItem added = m_shelf.items().last();
        EXPECT_TRUE(added.isTemporary);
        EXPECT_EQ(pathOf(added), result);
        EXPECT_EQ(QFileInfo(result).fileName(), QStringLiteral("photo_no_bg.png"));
    }
    // Both files have the same name, so only their folders can tell the paths apart.
    EXPECT_NE(pathOf(m_shelf.items()[1]), pathOf(m_shelf.items()[2])) << "each result in a folder of its own";
}

// Create PDF takes the selected images in shelf order and nothing else.
TEST_F(ShelfImageActionsTest, CreatePdfOfTheSelectedImages)
{
    // The three pictures differ in size, so each page's size tells which picture it holds.
    const ShelfItem first = fileItem(picture(QStringLiteral("a.png"), {100, 50}));
    // The file object is destroyed when the lambda returns, so the text is written out before the
    // item's bookmark is made.
    const ShelfItem notes = fileItem([this] {
        const QString path = m_dir.filePath(QStringLiteral("notes.txt"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("notes");
        return path;
    }());
    const ShelfItem text{QUuid::createUuid(), ShelfItemKind::text(QStringLiteral("hello")), false};
    const ShelfItem second = fileItem(picture(QStringLiteral("b.png"), {60, 60}));
    const ShelfItem third = fileItem(picture(QStringLiteral("c.jpg"), {40, 80}));
    m_shelf.setItems({first, notes, text, second, third});
    // Selected in another order than the shelf's.
    select({third, text, notes, first, second});

    const QString result = finish(m_actions, [&] { m_actions.createPDF(); });
    ASSERT_EQ(m_shelf.items().size(), 6);
    EXPECT_EQ(pathOf(m_shelf.items().last()), result);
    QPdfDocument document;
    ASSERT_EQ(document.load(result), QPdfDocument::Error::None);
    ASSERT_EQ(document.pageCount(), 3);
    EXPECT_EQ(document.pagePointSize(0).toSize(), QSize(100, 50));
    EXPECT_EQ(document.pagePointSize(1).toSize(), QSize(60, 60));
    // Qt writes its JPEGs at 96 dpi, and says so in the file.
    EXPECT_EQ(document.pagePointSize(2).toSize(), QSize(30, 60));

    // With no image selected nothing happens.
    QSignalSpy finished(&m_actions, &ShelfImageActions::actionFinished);
    select({notes, text});
    m_actions.createPDF();
    m_actions.removeBackground();
    // There is no signal to wait for when nothing should happen, so pending work is run out first;
    // a late result would then be caught by the checks below.
    drainWorkAndEventLoop();
    EXPECT_TRUE(finished.isEmpty());
    EXPECT_EQ(m_shelf.items().size(), 6);
}

// The dialog's answer converts the first selected image; Cancel converts nothing. The menu
// entry asks through the tiles' actions.
TEST_F(ShelfImageActionsTest, ConvertThroughTheDialog)
{
    const ShelfItem photo = fileItem(picture(QStringLiteral("photo.png"), {400, 300}));
    const ShelfItem other = fileItem(picture(QStringLiteral("other.png"), {10, 10}));
    m_shelf.setItems({photo, other});
    // `other` is selected first and is also the tile clicked below, yet the photo is converted,
    // because "first" goes by the shelf's order.
    select({other, photo});

    // Returns the connection so that the caller can take this answer back before giving another.
    const auto answer = [this](bool convert) {
        return QObject::connect(&m_presenter, &ShelfItemFileActions::convertDialogShown, &m_presenter,
                                [convert](ConvertImageDialog *dialog) {
                                    // The zero timer puts the answer off until the event loop runs
                                    // again, after the signal's handlers have returned. With the
                                    // dialog as its context, it is dropped if the dialog is gone
                                    // by then.
                                    QTimer::singleShot(0, dialog, [dialog, convert] {
                                        dialog->formatPopUp()->setCurrentIndex(1);
                                        dialog->sizePopUp()->setCurrentIndex(3);
                                        (convert ? dialog->convertButton() : dialog->cancelButton())->click();
                                    });
                                });
    };
    const auto chooseConvert = [&] { m_presenter.handle(ShelfMenuAction::convertImage, nullptr, other); };
    QMetaObject::Connection cancel = answer(false);
    QSignalSpy finished(&m_presenter.imageActions(), &ShelfImageActions::actionFinished);
    chooseConvert();
    drainWorkAndEventLoop();
    EXPECT_TRUE(finished.isEmpty());
    EXPECT_EQ(m_shelf.items().size(), 2);
    // Left connected, this handler would answer the second dialog too, and its Cancel would come
    // before the click on Convert.
    QObject::disconnect(cancel);

    answer(true);
    const QString result = finish(m_presenter.imageActions(), chooseConvert);
    EXPECT_EQ(QFileInfo(result).fileName(), QStringLiteral("photo_converted.jpg"));
    // The limit of 320 applies to the longer side: 400 × 300 is scaled by 0.8 to 320 × 240.
    EXPECT_EQ(QImageReader(result).size(), QSize(320, 240));
    EXPECT_EQ(m_shelf.items().size(), 3);
}

// A failure: its line on standard output, its title and reason reported and nothing shown
// by the work itself; the tiles' actions show it as a warning with one OK button. The shelf
// unchanged.
TEST_F(ShelfImageActionsTest, FailuresAreLoggedAndShown)
{
    const ShelfItem photo = fileItem(picture(QStringLiteral("photo.png"), {40, 30}));
    m_shelf.setItems({photo});
    select({photo});
    // Only the mask function is set, and it reports that no foreground was found, so the removal
    // fails the same way each time without the real tools.
    pelmora::ImageToolkit noForeground;
    noForeground.foregroundMask = [](const QImage &) {
        return pelmora::ForegroundMask{pelmora::ForegroundMask::Status::noForeground, {}, {}};
    };
    const ImageProcessingService service(noForeground);
    ShelfImageActions actions(m_shelf, m_selection, service);

    DiagnosticsRecorder lines;
    QSignalSpy failed(&actions, &ShelfImageActions::actionFailed);
    // `actionFinished` comes after a failure too, with an empty path; the title and reason travel
    // in `actionFailed`.
    EXPECT_TRUE(finish(actions, [&] { actions.removeBackground(); }).isEmpty());
    EXPECT_TRUE(lines.lines.contains(QStringLiteral("❌ Failed to remove background: Failed to remove background from image")))
        << lines.lines.join(u'\n').toStdString();
    ASSERT_EQ(failed.size(), 1);
    EXPECT_EQ(failed.first(), (QVariantList{QStringLiteral("Background Removal Failed"),
                                            QStringLiteral("Failed to remove background from image")}));
    // An alert put up from a queued event would appear only now, so the loop is drained before
    // looking for one.
    drainEventLoop();
    EXPECT_TRUE(openAlerts().isEmpty()) << "the work shows nothing itself";

    // Chosen in a tile's menu.
    ShelfItemFileActions presenter(m_shelf, m_selection, m_noFileManager, m_opener, service);
    const auto removeBackground = [&] { presenter.handle(ShelfMenuAction::removeBackground, nullptr, photo); };
    EXPECT_TRUE(finish(presenter.imageActions(), removeBackground).isEmpty());
    // Read without another turn of the event loop: the warning has to be up by the time `finish`
    // returns.
    QList<QMessageBox *> alerts = openAlerts();
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts.first()->text(), QStringLiteral("Background Removal Failed"));
    EXPECT_EQ(alerts.first()->informativeText(), QStringLiteral("Failed to remove background from image"));
    EXPECT_EQ(alerts.first()->icon(), QMessageBox::Warning);
    ASSERT_EQ(alerts.first()->buttons().size(), 1);
    EXPECT_EQ(alerts.first()->buttons().first()->text(), QStringLiteral("OK"));
    alerts.first()->buttons().first()->click();
    drainEventLoop();
    EXPECT_TRUE(openAlerts().isEmpty());
    EXPECT_EQ(m_shelf.items().size(), 1);

    // A result that cannot be written.
    ScopedEnvironmentVariable nowhere("TMPDIR", "/proc");
    // These actions use the real image tools, so the failure comes from saving and not from the
    // stub above.
    ShelfImageActions &images = m_presenter.imageActions();
    EXPECT_TRUE(finish(images, [&] { images.convertImage(pathOf(photo), {}); }).isEmpty());
    alerts = openAlerts();
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts.first()->text(), QStringLiteral("Image Conversion Failed"));
    EXPECT_EQ(alerts.first()->informativeText(), QStringLiteral("Failed to save processed file"));
    EXPECT_TRUE(lines.contains(QStringLiteral("❌ Failed to convert image: Failed to save processed file")));
    // Dismissed so that the next count of one can only be the PDF's alert.
    alerts.first()->buttons().first()->click();
    drainEventLoop();
    EXPECT_TRUE(finish(images, [&] { m_presenter.handle(ShelfMenuAction::createPdf, nullptr, photo); }).isEmpty());
    EXPECT_TRUE(lines.contains(QStringLiteral("❌ Failed to create PDF: Failed to save processed file")));
    alerts = openAlerts();
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts.first()->text(), QStringLiteral("PDF Creation Failed"));
    // None of the four failures added an item. The last alert is still open here and is deleted by
    // the fixture's destructor.
    EXPECT_EQ(m_shelf.items().size(), 1);
}

} // namespace ShelfImageActionsTests
