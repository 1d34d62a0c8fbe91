// The wave view's thumbnail of the current note's CIS image, drawn from the
// data store on the offscreen platform.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <QImage>

#include "CWaveDlg.h"
#include "TestFiles.h"
#include "machine_data.h"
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

}  // namespace
}  // namespace ostrevan
