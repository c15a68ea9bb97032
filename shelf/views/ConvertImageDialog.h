#pragma once

#include "shelf/images/ImageProcessingService.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;

// "Convert Image": the output format, a size limit, whether to keep the image's metadata,
// and the quality of lossy formats. Every dialog starts as PNG, "Actual Size", metadata kept
// and 85 %; nothing is remembered.
class ConvertImageDialog : public QDialog {
    Q_OBJECT
public:
    explicit ConvertImageDialog(QWidget *parent = nullptr);

    // What the controls say now.
    ImageConversionOptions options() const;

    // A typed size limit: surrounding white space ignored; the whole text a C-locale number
    // (decimal or hexadecimal, infinity and NaN included) greater than 0, else none.
    static std::optional<double> parseCustomSize(const QString &text);
    // The percentage label's text for a slider value: "85%" for 0.85, truncated.
    static QString percentText(double value);

    QComboBox *formatPopUp() const { return m_format; }
    QComboBox *sizePopUp() const { return m_size; }
    QLineEdit *customSizeField() const { return m_customSize; }
    QCheckBox *preserveMetadataBox() const { return m_preserveMetadata; }
    QSlider *compressionSlider() const { return m_slider; }
    QLabel *percentageLabel() const { return m_percentage; }
    QLabel *compressionCaption() const { return m_compressionCaption; }
    QPushButton *convertButton() const { return m_convert; }
    QPushButton *cancelButton() const { return m_cancel; }

    // The slider's steps: its value is steps / kSliderSteps.
    static constexpr int kSliderSteps = 1000;

private:
    double sliderValue() const;
    void updateLabel();
    void updateVisibility();
    void updateCustomSize();

    QComboBox *m_format = nullptr;
    QComboBox *m_size = nullptr;
    QLineEdit *m_customSize = nullptr;
    QCheckBox *m_preserveMetadata = nullptr;
    QSlider *m_slider = nullptr;
    QLabel *m_percentage = nullptr;
    QLabel *m_compressionCaption = nullptr;
    QPushButton *m_convert = nullptr;
    QPushButton *m_cancel = nullptr;
};
