// The wave view's thumbnail of the current note's CIS image, drawn from the
// data store on the offscreen platform.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>

#include "CShowWave.h"
#include "CWaveDlg.h"
#include "TestFiles.h"
#include "machine_data.h"
#include "wave_plot.h"
#include "window_test_support.h"

namespace ostrevan {
namespace {

constexpr int kImageWidth = 64;
constexpr int kImageHeight = 32;

struct SideImage {
    std::uint32_t side;
    std::uint8_t firstRow;  // the first row the machine sends: the bottom one
};

class WaveViewThumbnail : public ::testing::Test {
protected:
    WaveViewThumbnail() { stationtest::EnsureApplication(); }

    // The view's picture once note 0's images have come in the given order.
    QImage Picture(const std::vector<SideImage>& images)
    {
        CMachineData store;
        store.Init(std::vector<std::string>(kWaveCurveCount, "curve"), m_Folder.File("config.ini"));
        for (const SideImage& image : images) {
            std::vector<std::uint8_t> pixels(kImageWidth * kImageHeight, 0);
            std::fill_n(pixels.begin(), kImageWidth, image.firstRow);
            store.StoreCisImage(0, image.side, pixels, kImageWidth, kImageHeight, 0x0B05 + image.side, 1.0);
        }
        CWaveDlg view;
        view.resize(1200, 630);
        view.Layout(0, 0, 1200, 630);
        view.UpdateView(store, 0);
        m_Thumbnail = view.ThumbnailRect();
        m_Label = view.ThumbnailLabel();
        return view.grab().toImage();
    }

    // Where the side label stands: left of the image in the thumbnail box.
    QImage Label(const QImage& picture) const
    {
        return picture.copy(QRect(m_Thumbnail.topLeft() - QPoint(21, 1), QSize(20, 22)));
    }

    testsupport::TempFolder m_Folder;
    QRect m_Thumbnail;
    QString m_Label;
};

TEST_F(WaveViewThumbnail, LabelFollowsTheSideOfTheImageShown)
{
    const QImage front = Label(Picture({{0, 0}}));
    EXPECT_EQ(m_Label, "正");
    const QImage back = Label(Picture({{1, 0}}));
    EXPECT_EQ(m_Label, "反");
    const QImage backAfterFront = Label(Picture({{0, 0}, {1, 0}}));
    EXPECT_EQ(m_Label, "反") << "the back image that replaced the front one";
    EXPECT_NE(front, back) << "正 and 反";
    EXPECT_EQ(backAfterFront, back) << "the back image that replaced the front one";
}

TEST_F(WaveViewThumbnail, RowsAreDrawnBottomUp)
{
    const QImage picture = Picture({{0, 255}});
    ASSERT_FALSE(m_Thumbnail.isEmpty());
    const int x = m_Thumbnail.center().x();
    EXPECT_GT(qGray(picture.pixel(x, m_Thumbnail.bottom())), 200) << "the first row at the bottom";
    EXPECT_LT(qGray(picture.pixel(x, m_Thumbnail.top())), 50);
}

bool IsDark(QRgb pixel)
{
    return qGray(pixel) < 128;
}

bool IsLight(QRgb pixel)
{
    return qGray(pixel) > 128;
}

// Whether any pixel of area in picture passes test.
bool Any(const QImage& picture, const QRect& area, bool (*test)(QRgb))
{
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (test(picture.pixel(x, y)))
                return true;
    return false;
}

// The count text of a full batch (200 notes) stays clear of "上一页" and of
// the note-number edit beside it.
TEST(WaveViewCount, FullBatchCountKeepsClearOfTheEditAndTheButton)
{
    stationtest::EnsureApplication();
    testsupport::TempFolder folder;
    CMachineData store;
    store.Init(std::vector<std::string>(kWaveCurveCount, "curve"), folder.File("config.ini"));
    std::vector<std::uint8_t> wave(kWaveHeaderSize, 0);
    wave[4] = 199;  // note index: the batch's 200th note
    wave[20] = 1;   // the note has waves
    store.StoreWave(wave);
    ASSERT_EQ(store.WaveSlotCount(), 200u);

    CWaveDlg view;
    view.resize(765, 580);  // the running-notes page's at 1280 x 800
    view.Layout(0, 0, 765, 575);
    view.UpdateView(store, 0);
    const QImage picture = view.grab().toImage();
    const QRect edit = view.NoteEdit()->geometry();
    const QRect previous = view.PreviousButton()->geometry();
    const QRect textRows(previous.right() + 1, view.height() - 26, edit.left() - previous.right() - 1, 26);
    EXPECT_TRUE(Any(picture, textRows, IsDark)) << "the count text is drawn";
    // A clear gap of a few pixels on either side.
    EXPECT_FALSE(Any(picture, QRect(edit.left() - 4, textRows.top(), 4, textRows.height()), IsDark));
    EXPECT_FALSE(Any(picture, QRect(previous.right() + 1, textRows.top(), 3, textRows.height()), IsDark));
}

// The pop-up's readout at the right edge, on a four-digit sample: both
// figures stay inside the box's border.
TEST(WaveViewReadout, FiguresStayInsideTheBorder)
{
    stationtest::EnsureApplication();
    CShowWave popup;
    popup.SetWave(std::vector<std::int32_t>(400, 4951), "MG1");
    popup.resize(1066, 574);
    QMouseEvent move(QEvent::MouseMove, QPointF(popup.width() - 1, 0), QPointF(), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(&popup, &move);
    const QImage picture = popup.grab().toImage();
    const QRect box(popup.width() - kReadoutWidth, 0, kReadoutWidth, kReadoutHeight);
    // The border: two white pixels on each side; inside it the black box
    // with the white figures, which keep a black column before the border.
    const QRect inside = box.adjusted(3, 3, -3, -3);
    EXPECT_TRUE(Any(picture, inside, IsLight)) << "the figures are drawn";
    EXPECT_FALSE(Any(picture, QRect(inside.right(), inside.top(), 1, inside.height()), IsLight));
}

}  // namespace
}  // namespace ostrevan
