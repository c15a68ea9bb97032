/*
 * Builds a modal dialog of fixed-position controls and turns their state into
 * ImageConversionOptions when asked. The constructor creates the controls, connects three update
 * methods to their change signals, then runs each once to set the starting look. Pop-up entries
 * are identified by position alone, so their order must match the tables below and the indexes
 * tested in updateVisibility() and options(). options() reads the live controls and stores
 * nothing, so it can be called at any time while the dialog exists.
 */
#include "shelf/views/ConvertImageDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

namespace {

// The area that holds the controls. place() measures from its bottom edge, so a greater height
// moves every control down by the difference.
constexpr int kAccessoryWidth = 380;
constexpr int kAccessoryHeight = 180;
constexpr double kInitialQuality = 0.85;

// The format pop-up's entries, by position.
constexpr ImageFormat kFormats[] = {ImageFormat::png, ImageFormat::jpeg, ImageFormat::heic, ImageFormat::tiff,
                                    ImageFormat::bmp};
// The size pop-up's limits, by position; "Custom..." (4) reads the field.
constexpr double kSizeLimits[] = {0, 1280, 640, 320};
// One past the last entry of kSizeLimits. options() tests the table first, so a limit added there
// without raising this index would hide the custom case.
constexpr int kCustomSizeIndex = 4;

// Frames as x, y, width, height with y counted up from the bottom edge.
void place(QWidget *widget, int x, int y, int width, int height)
{
    // Qt counts y down from the top, so both the offset and the height come off: y 145 with height
    // 20 lands at 180 - 145 - 20 = 15.
    widget->setGeometry(x, kAccessoryHeight - y - height, width, height);
}

// Sized in pixels like the frames around it, so the text does not outgrow them when the font DPI
// changes.
QFont captionFont()
{
    QFont font;
    font.setPixelSize(12);
    font.setWeight(QFont::Medium);
    return font;
}

QFont controlFont()
{
    QFont font;
    font.setPixelSize(12);
    return font;
}

QLabel *caption(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(captionFont());
    return label;
}

} // namespace

ConvertImageDialog::ConvertImageDialog(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(tr("Convert Image"));
    setModal(true);

    auto *message = new QLabel(tr("Convert Image"), this);
    QFont bold = message->font();
    bold.setBold(true);
    message->setFont(bold);

    auto *accessory = new QWidget(this);
    // The children have explicit geometry and no layout, so without a fixed size the outer layout
    // would not know how much room they need.
    accessory->setFixedSize(kAccessoryWidth, kAccessoryHeight);

    // The parent widget owns the label, so no pointer to it is kept.
    place(caption(tr("Format:"), accessory), 0, 145, 100, 20);
    m_format = new QComboBox(accessory);
    m_format->setFont(controlFont());
    // Same order as kFormats; updateVisibility() also relies on JPEG and HEIC being at 1 and 2.
    m_format->addItems({QStringLiteral("PNG"), QStringLiteral("JPEG"), QStringLiteral("HEIC"), QStringLiteral("TIFF"),
                        QStringLiteral("BMP")});
    place(m_format, 120, 140, 250, 28);

    place(caption(tr("Image Size:"), accessory), 0, 105, 100, 20);
    m_size = new QComboBox(accessory);
    m_size->setFont(controlFont());
    // The first four entries pair with kSizeLimits, and the last sits at kCustomSizeIndex.
    m_size->addItems({tr("Actual Size"), tr("Large"), tr("Medium"), tr("Small"), tr("Custom...")});
    place(m_size, 120, 100, 160, 28);
    m_customSize = new QLineEdit(accessory);
    m_customSize->setFont(controlFont());
    m_customSize->setPlaceholderText(tr("e.g., 1920"));
    place(m_customSize, 285, 103, 85, 22);

    m_preserveMetadata = new QCheckBox(tr("Preserve Metadata"), accessory);
    m_preserveMetadata->setFont(controlFont());
    m_preserveMetadata->setChecked(true);
    place(m_preserveMetadata, 120, 65, 200, 20);

    auto *separator = new QFrame(accessory);
    separator->setFrameShape(QFrame::HLine);
    separator->setFrameShadow(QFrame::Plain);
    separator->setForegroundRole(QPalette::Mid);
    place(separator, 0, 50, 380, 1);

    m_compressionCaption = caption(tr("Compression:"), accessory);
    place(m_compressionCaption, 0, 7, 100, 20);
    m_slider = new QSlider(Qt::Horizontal, accessory);
    m_slider->setRange(0, kSliderSteps);
    // 0.85 of 1000 steps is 850; rounding keeps a product just below a whole step from losing that
    // step.
    m_slider->setValue(int(std::lround(kInitialQuality * kSliderSteps)));
    // The label follows while the knob is dragged.
    m_slider->setTracking(true);
    place(m_slider, 120, 12, 200, 20);
    m_percentage = new QLabel(accessory);
    m_percentage->setFont(controlFont());
    m_percentage->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    place(m_percentage, 325, 7, 55, 20);

    auto *buttons = new QDialogButtonBox(this);
    m_convert = buttons->addButton(tr("Convert"), QDialogButtonBox::AcceptRole);
    m_cancel = buttons->addButton(tr("Cancel"), QDialogButtonBox::RejectRole);
    m_convert->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(message);
    layout->addWidget(accessory);
    layout->addWidget(buttons);
    // Holds the dialog at its size hint, so the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(m_slider, &QSlider::valueChanged, this, &ConvertImageDialog::updateLabel);
    connect(m_format, &QComboBox::currentIndexChanged, this, &ConvertImageDialog::updateVisibility);
    connect(m_size, &QComboBox::currentIndexChanged, this, &ConvertImageDialog::updateCustomSize);
    // The starting values were set before the connections existed, so no slot has seen them. These
    // calls hide the compression row for PNG, write "85%" and hide the custom field.
    updateVisibility();
    updateLabel();
    updateCustomSize();
}

double ConvertImageDialog::sliderValue() const
{
    return double(m_slider->value()) / kSliderSteps;
}

// Integer division drops the fraction: 859 steps give 859 * 100 / 1000 = 85.
void ConvertImageDialog::updateLabel()
{
    // From the slider's steps, so that no rounding of the double takes a percent off.
    m_percentage->setText(QString::number(m_slider->value() * 100 / kSliderSteps) + QLatin1Char('%'));
}

void ConvertImageDialog::updateVisibility()
{
    // Only the lossy formats have a quality.
    const int index = m_format->currentIndex();
    // Positions of JPEG and HEIC in kFormats. Hiding the row leaves its space empty, since nothing
    // here is laid out around it.
    const bool lossy = index == 1 || index == 2;
    m_compressionCaption->setVisible(lossy);
    m_slider->setVisible(lossy);
    m_percentage->setVisible(lossy);
}

// Hiding the field keeps its text, which comes back when the custom entry is chosen again.
void ConvertImageDialog::updateCustomSize()
{
    m_customSize->setVisible(m_size->currentIndex() == kCustomSizeIndex);
}

ImageConversionOptions ConvertImageDialog::options() const
{
    ImageConversionOptions options;
    const int format = m_format->currentIndex();
    // A pop-up without a selection reports -1, which falls back to PNG instead of indexing outside
    // the table.
    options.format = format >= 0 && format < int(std::size(kFormats)) ? kFormats[format] : ImageFormat::png;
    // Filled in for lossless formats too, from the hidden slider.
    options.compressionQuality = sliderValue();
    const int size = m_size->currentIndex();
    // Starts at 1 because "Actual Size" sets no limit; the 0 in the table only holds its place.
    if (size >= 1 && size < int(std::size(kSizeLimits)))
        options.maxDimension = kSizeLimits[size];
    else if (size == kCustomSizeIndex)
        options.maxDimension = parseCustomSize(m_customSize->text());
    options.removeMetadata = !m_preserveMetadata->isChecked();
    return options;
}

std::optional<double> ConvertImageDialog::parseCustomSize(const QString &text)
{
    // Kept in a named variable because strtod_l's end pointer points into this buffer and is
    // compared with it below.
    const QByteArray bytes = text.trimmed().toUtf8();
    if (bytes.isEmpty())
        return std::nullopt;
    // The C locale whatever the user's is: "1920.5" means the same everywhere.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    char *end = nullptr;
    const double value = strtod_l(bytes.constData(), &end, cLocale);
    // The number must use up every byte: "12px" stops after two of four and "1,920" stops at the
    // comma, so both give none.
    if (end != bytes.constData() + bytes.size())
        return std::nullopt;
    // Written as a negation so that NaN, which fails every comparison, is rejected along with 0
    // and negatives; infinity passes.
    if (!(value > 0))
        return std::nullopt;
    return value;
}

QString ConvertImageDialog::percentText(double value)
{
    return QString::number(qint64(std::trunc(value * 100))) + QLatin1Char('%');
}
