// The running-notes and type-in pages in the station's window against the
// simulated machine (offscreen): the grid fills as a batch arrives, the
// wave panels draw the encoded curves, the thumbnail opens the saved full
// images, the type-in flow and the learning buttons.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>

#include "CCISImgShow.h"
#include "CImgShow.h"
#include "CMainFrame.h"
#include "CNoteGrid.h"
#include "COperateResult.h"
#include "COstrevan2View.h"
#include "CRunCashDlg.h"
#include "CShowWave.h"
#include "CTypeIn.h"
#include "CWaveDlg.h"
#include "CWaveStatic.h"
#include "HangGuard.h"
#include "TestFiles.h"
#include "cis_image_file.h"
#include "data_frames.h"
#include "note_batches.h"
#include "private_profile.h"
#include "station_base.h"
#include "window_test_support.h"

namespace ostrevan {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using stationtest::SimulatedMachine;
using stationtest::EnsureApplication;
using stationtest::ProcessUntil;
using stationtest::StationBase;

bool IsGreen(QRgb pixel)
{
    return qGreen(pixel) > 200 && qRed(pixel) < 60 && qBlue(pixel) < 60;
}

// The rows of column x of a panel's picture where its line is drawn.
std::vector<int> LineRows(const QImage& image, int x)
{
    std::vector<int> rows;
    for (int y = 0; y < image.height(); ++y)
        if (IsGreen(image.pixel(x, y)))
            rows.push_back(y);
    return rows;
}

bool Near(const std::vector<int>& rows, int expected, int slack = 2)
{
    for (int row : rows)
        if (std::abs(row - expected) <= slack)
            return true;
    return false;
}

// Types text into an edit as the operator does (each key an edit).
void TypeText(QLineEdit* edit, const QString& text)
{
    for (const QChar c : text) {
        edit->insert(c);
        emit edit->textEdited(edit->text());
    }
}

// An in-place edit of a serial cell, ended with Enter: the text typed over
// the cell's, or nothing changed.
void EditSerial(CNoteGrid* grid, int row, const std::optional<QString>& text)
{
    grid->setCurrentCell(row, 5);
    grid->editItem(grid->item(row, 5));
    auto* editor = grid->viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    if (text)
        editor->setText(*text);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(editor, &enter);
    QApplication::processEvents();  // the editor commits and closes queued
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

std::string TypedSerial(const TypeInRecord& record)
{
    return std::string(record.begin(), record.begin() + 10);
}

void DoubleClick(QWidget* widget, QPoint at)
{
    QMouseEvent event(QEvent::MouseButtonDblClick, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

class NotePages : public ::testing::Test {
protected:
    NotePages()
    {
        EnsureApplication();
        WriteProfileString(m_Base.ConfigFile(), "RunCashOption", "SaveCISImg", "1");
        m_Frame = std::make_unique<CMainFrame>();
        EXPECT_TRUE(m_Frame->Create());
        m_Frame->resize(1400, 900);
        m_Frame->ActivateFrame();
        m_Frame->show();
        EXPECT_TRUE(ProcessUntil([&] { return m_Frame->Core().CommandLinkUp() && m_Frame->Core().DataLinkUp(); }));
    }

    CRunCashDlg* RunCash() const { return static_cast<CRunCashDlg*>(m_Frame->View()->Page(tab::kRunCash)); }
    CTypeIn* TypeIn() const { return static_cast<CTypeIn*>(m_Frame->View()->Page(tab::kTypeIn)); }

    bool BatchShown(int notes)
    {
        return ProcessUntil([&] {
            return m_Frame->Core().Data().Notes().size() == static_cast<std::size_t>(notes)
                && !m_Frame->Core().Flags().batchRunning;
        });
    }

    testsupport::HangGuard m_Guard{std::chrono::seconds(120), "note pages test"};
    SimulatedMachine m_Machine;
    StationBase m_Base{m_Machine};
    std::unique_ptr<CMainFrame> m_Frame;
};

TEST_F(NotePages, BatchFillsTheGridAndTheWavePanels)
{
    m_Frame->View()->ChooseTab(tab::kRunCash);
    machinesim::RunningBatchOptions options;
    options.notes = 8;
    ASSERT_TRUE(m_Machine.Data().Push(machinesim::RunningBatch(options)));
    ASSERT_TRUE(BatchShown(8));
    CNoteGrid* grid = RunCash()->Grid();
    EXPECT_EQ(grid->rowCount(), 201);
    EXPECT_EQ(grid->Text(0, 0), "序号");
    EXPECT_EQ(grid->Text(0, 5), "冠字号");
    for (int row = 1; row <= 8; ++row) {
        EXPECT_EQ(grid->Text(row, 0), QString::number(row));
        EXPECT_EQ(grid->Text(row, 5), QString::fromStdString(machinesim::BatchSerial(row)));
    }
    EXPECT_EQ(grid->Text(7, 3), "007");
    EXPECT_EQ(grid->item(7, 0)->foreground().color(), QColor(255, 0, 0));
    EXPECT_EQ(grid->item(6, 0)->foreground().color(), QColor(0, 0, 0));
    EXPECT_EQ(grid->Text(2, 2), "99");
    EXPECT_EQ(grid->Text(1, 2), "05");

    // The last note's waves on the voltage axis (fixed 5000 .. 0).
    CWaveDlg* view = RunCash()->WaveView();
    ASSERT_TRUE(ProcessUntil([&] { return view->Panel(0)->Samples().size() == machinesim::kWaveSamples; }));
    const QImage flat = view->Panel(0)->grab().toImage();
    const int h = flat.height();
    for (int x : {2, flat.width() / 2, flat.width() - 3})
        EXPECT_TRUE(Near(LineRows(flat, x), h / 2)) << x;
    EXPECT_TRUE(LineRows(flat, flat.width() / 2).size() <= 2);
    const QImage ramp = view->Panel(1)->grab().toImage();
    EXPECT_TRUE(Near(LineRows(ramp, 1), h - 1, 3));
    EXPECT_TRUE(Near(LineRows(ramp, ramp.width() / 2), h / 2, 3));
    EXPECT_TRUE(Near(LineRows(ramp, ramp.width() - 3), 1, 4));

    // The code-wheel axis ranges each wave on its own values.
    view->AxisCombo()->setCurrentIndex(0);
    emit view->AxisCombo()->activated(0);
    ASSERT_TRUE(ProcessUntil([&] { return view->Panel(1)->Samples().back() == 99 * 41; }));
    const QImage wheel = view->Panel(1)->grab().toImage();
    EXPECT_TRUE(Near(LineRows(wheel, wheel.width() / 2), h / 2, 3));
    EXPECT_TRUE(Near(LineRows(wheel, wheel.width() - 3), 0, 3));

    // A double click on panel 1 shows it large; the panel of a short list
    // (21) too, and nothing past the waves.
    const QRect panel1 = view->Panel(1)->geometry().translated(view->pos());
    DoubleClick(RunCash(), panel1.center());
    EXPECT_TRUE(view->WavePopup()->isVisible());
    EXPECT_EQ(view->WavePopup()->Samples(), view->Panel(1)->Samples());

    // Paging: a grid row, the buttons and the typed number choose the note.
    emit grid->cellDoubleClicked(3, 1);
    EXPECT_EQ(m_Frame->Core().Data().CurrentWaveSlot(), 2u);
    EXPECT_EQ(view->NoteEdit()->text(), "3");
    // A double click on the header (row 0) asks for the first note.
    QHeaderView* header = grid->horizontalHeader();
    QTest::mouseDClick(header->viewport(), Qt::LeftButton, {}, QPoint(header->sectionViewportPosition(1) + 5, 5));
    EXPECT_EQ(m_Frame->Core().Data().CurrentWaveSlot(), 0u);
    view->PreviousButton()->click();
    EXPECT_EQ(view->NoteEdit()->text(), "1");
    view->NoteEdit()->clear();
    TypeText(view->NoteEdit(), "8");
    EXPECT_EQ(m_Frame->Core().Data().CurrentWaveSlot(), 7u);
    view->NextButton()->click();  // the last note stays
    EXPECT_EQ(m_Frame->Core().Data().CurrentWaveSlot(), 7u);
    EXPECT_EQ(view->NoteEdit()->text(), "8");
    TypeText(view->NoteEdit(), "0");  // "80": past the end shows the count
    EXPECT_EQ(view->NoteEdit()->text(), "8");
}

// MaxRMB notes, the first of them opening the batch with the batch's first
// index: every one has its row, the last on the grid's last row.
TEST_F(NotePages, ABatchOfMaxRmbNotesFillsEveryRow)
{
    m_Frame->View()->ChooseTab(tab::kRunCash);
    machinesim::RunningBatchOptions options;
    options.notes = 200;
    options.waves = options.images = options.fullImages = false;
    ASSERT_TRUE(m_Machine.Data().Push(machinesim::RunningBatch(options)));
    ASSERT_TRUE(BatchShown(200));
    CNoteGrid* grid = RunCash()->Grid();
    ASSERT_EQ(grid->rowCount(), 201);
    for (int row = 1; row <= 200; ++row) {
        EXPECT_EQ(grid->Text(row, 0), QString::number(row));
        EXPECT_EQ(grid->Text(row, 5), QString::fromStdString(machinesim::BatchSerial(row)));
    }
    EXPECT_EQ(RunCash()->Rows().highestRow, 200);

    // Scrolled down to row 150, each grid keeps its header in sight above
    // the rows, and the rows their numbers.
    const struct {
        int tab;
        CNoteGrid* grid;
        QStringList titles;
    } grids[] = {
        {tab::kRunCash, grid, {"序号", "面额", "版本", "错误类型", "方向", "冠字号"}},
        {tab::kTypeIn, TypeIn()->Grid(), {"序号", "面额", "版本", "错误类型", "方向", "冠字号", "序号", "冠字号"}},
    };
    for (const auto& g : grids) {
        SCOPED_TRACE(g.tab);
        m_Frame->View()->ChooseTab(g.tab);
        g.grid->ScrollToRow(150);
        QApplication::processEvents();
        const int topRow = g.grid->rowAt(0);
        EXPECT_GT(topRow, 100);
        EXPECT_LE(topRow, 150);
        const QHeaderView* header = g.grid->horizontalHeader();
        ASSERT_TRUE(header->isVisible());
        EXPECT_GE(header->height(), 16);
        EXPECT_EQ(header->geometry().bottom() + 1, g.grid->viewport()->geometry().top());
        ASSERT_EQ(header->count(), g.titles.size());
        for (int column = 0; column < header->count(); ++column) {
            EXPECT_EQ(g.grid->model()->headerData(column, Qt::Horizontal).toString(), g.titles[column]);
            EXPECT_EQ(g.grid->Text(0, column), g.titles[column]);
            EXPECT_EQ(header->sectionSize(column), g.grid->columnWidth(column));
        }
    }
    EXPECT_EQ(grid->Text(150, 0), "150");
    EXPECT_FALSE(grid->verticalHeader()->isVisible());
}

// A batch that arrives while another tab shows is on the page as soon as
// its tab is chosen: rows, count, waves, thumbnail and serial strip, none
// of them the earlier batch's.
TEST_F(NotePages, BatchThatArrivedBehindAnotherTabShowsWhenItsTabIsChosen)
{
    m_Frame->View()->ChooseTab(tab::kRunCash);
    machinesim::RunningBatchOptions options;
    options.notes = 8;
    ASSERT_TRUE(m_Machine.Data().Push(machinesim::RunningBatch(options)));
    ASSERT_TRUE(BatchShown(8));
    CWaveDlg* view = RunCash()->WaveView();
    ASSERT_TRUE(ProcessUntil([&] { return view->LinkedNote() == 7; }));
    const std::vector<std::int32_t> earlierWave = view->Panel(2)->Samples();
    const QImage earlierStrip = RunCash()->SerialView()->grab().toImage();

    m_Frame->View()->ChooseTab(tab::kUpgrade);
    options.notes = 4;
    ASSERT_TRUE(m_Machine.Data().Push(machinesim::RunningBatch(options)));
    ASSERT_TRUE(BatchShown(4));
    m_Frame->View()->ChooseTab(tab::kRunCash);

    CNoteGrid* grid = RunCash()->Grid();
    for (int row = 1; row <= 4; ++row)
        EXPECT_EQ(grid->Text(row, 5), QString::fromStdString(machinesim::BatchSerial(row))) << row;
    EXPECT_EQ(grid->Text(5, 5), "");
    EXPECT_EQ(view->NoteCount(), 4);
    EXPECT_EQ(view->NoteEdit()->text(), "4");
    EXPECT_EQ(view->LinkedNote(), 3);
    EXPECT_EQ(view->Panel(2)->Samples().size(), earlierWave.size());
    EXPECT_NE(view->Panel(2)->Samples(), earlierWave);
    EXPECT_NE(RunCash()->SerialView()->grab().toImage(), earlierStrip);
}

TEST_F(NotePages, SerialNumberImageIsStretchedUnderTheGrid)
{
    m_Frame->View()->ChooseTab(tab::kRunCash);
    machinesim::RunningBatchOptions options;
    options.notes = 3;
    ASSERT_TRUE(m_Machine.Data().Push(machinesim::RunningBatch(options)));
    ASSERT_TRUE(BatchShown(3));
    CImgShow* serial = RunCash()->SerialView();
    const QRect page = RunCash()->rect();
    // Under the grid, across its column (at least the template's 320 pixels).
    const int width = RunCash()->Grid()->width() + 2;
    EXPECT_GE(width, 320);
    EXPECT_EQ(serial->geometry(), QRect(page.width() - width, page.height() - 40, width, 40));
    // The machine's strokes in black and white; the 4 columns that round
    // the 156-pixel rows up to 160 are black at the right-hand edge.
    const auto shows = [&](QRgb colour) {
        const QImage picture = serial->grab().toImage();
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width() * 150 / 160; ++x)
                if (picture.pixel(x, y) == colour)
                    return true;
        return false;
    };
    ASSERT_TRUE(ProcessUntil([&] { return shows(qRgb(255, 255, 255)) && shows(qRgb(0, 0, 0)); }));
    const QImage picture = serial->grab().toImage();
    for (int y = 0; y < picture.height(); ++y)
        EXPECT_EQ(picture.pixel(picture.width() * 158 / 160, y), qRgb(0, 0, 0)) << y;
}

TEST_F(NotePages, ThumbnailOpensTheSavedImagesAndAMissingSideKeepsThem)
{
    m_Frame->View()->ChooseTab(tab::kRunCash);
    machinesim::RunningBatchOptions options;
    options.notes = 3;
    ASSERT_TRUE(m_Machine.Data().Push(machinesim::RunningBatch(options)));
    ASSERT_TRUE(BatchShown(3));
    CWaveDlg* view = RunCash()->WaveView();
    ASSERT_TRUE(ProcessUntil([&] { return view->LinkedNote() == 2; }));

    const QRect thumbnail = view->ThumbnailRect().translated(view->pos());
    ASSERT_FALSE(thumbnail.isEmpty());
    DoubleClick(RunCash(), thumbnail.center());
    CCISImgShow* viewer = view->ImageViewer();
    ASSERT_TRUE(viewer->isVisible()) << viewer->LastError();
    const QImage y = viewer->Image(0);
    ASSERT_EQ(y.size(), QSize(2160, 360));
    for (int x : {0, 777, 2159})
        EXPECT_EQ(qGray(y.pixel(x, 0)), machinesim::FullImagePixel(0, x, 359, 2)) << x;
    EXPECT_EQ(qGray(viewer->Image(1).pixel(100, 100)), machinesim::FullImagePixel(1, 100, 100, 2));
    // The U side is one grey level: its bin runs off the top of the plot.
    const int grey = machinesim::FullImagePixel(1, 0, 0, 2);
    const QImage histogram = viewer->Histogram(1);
    EXPECT_EQ(histogram.pixel(grey, 20), qRgb(255, 255, 0));
    EXPECT_EQ(histogram.pixel(grey + 20, 100), qRgb(0, 0, 0));
    EXPECT_EQ(histogram.pixel(0, 100), qRgb(255, 255, 255));

    // Note 1 without its U file: a clear error and the images of note 2 stay.
    viewer->hide();
    fs::remove(FullImagePath(m_Frame->Core().Data().BatchPath(), 1, 1));
    m_Frame->Core().ShowNote(1);
    ASSERT_EQ(view->LinkedNote(), 1);
    DoubleClick(RunCash(), view->ThumbnailRect().translated(view->pos()).center());
    EXPECT_FALSE(viewer->isVisible());
    EXPECT_NE(viewer->LastError().find("Image_U_all1.mp8"), std::string::npos) << viewer->LastError();
    EXPECT_EQ(viewer->Image(0), y);
}

TEST_F(NotePages, TypedSerialsAreMatchedInTheNextBatch)
{
    m_Frame->View()->ChooseTab(tab::kTypeIn);
    ASSERT_TRUE(m_Frame->Core().Flags().typeInMode);
    TypeIn()->EntryBox()->click();
    ASSERT_TRUE(m_Frame->Core().Flags().entry);
    ASSERT_TRUE(m_Machine.Data().Push(machinesim::TypeInBatch(3)));
    ASSERT_TRUE(ProcessUntil([&] { return m_Frame->Core().Flags().newBatch && !TypeIn()->EntryBox()->isChecked(); }));
    CNoteGrid* grid = TypeIn()->Grid();
    EXPECT_EQ(grid->Text(3, 5), "ERROR");
    EXPECT_EQ(grid->item(3, 0)->background().color(), QColor(255, 0, 0));
    EXPECT_TRUE(grid->item(3, 5)->flags() & Qt::ItemIsEditable);
    EXPECT_FALSE(grid->item(3, 4)->flags() & Qt::ItemIsEditable);
    // The operator types the serial in.
    EditSerial(grid, 3, "CD10000003");
    EXPECT_EQ(grid->Text(3, 5), "CD10000003");
    EXPECT_EQ(grid->item(3, 0)->background().color(), QColor(255, 255, 255));
    EXPECT_EQ(TypedSerial(m_Frame->Core().Data().TypeInList().at(2)), "CD10000003");
    // An edit that leaves the text as it was is still sent, and whitens the row.
    m_Frame->Core().TypeInSerial(2, "XX");
    grid->SetBackground(3, 0, kRowRed);
    EditSerial(grid, 3, std::nullopt);
    EXPECT_EQ(grid->item(3, 0)->background().color(), QColor(255, 255, 255));
    EXPECT_EQ(TypedSerial(m_Frame->Core().Data().TypeInList().at(2)), "CD10000003");

    machinesim::Bytes batch;
    for (const auto& [n, serial] : {std::pair{1u, "ZZ99999999"}, std::pair{2u, "CD10000003"}})
        for (std::uint8_t byte : machinesim::DataFrame(0x0B01, machinesim::NoteResultPayload(serial, 100, machinesim::kTypeInFirstIndex, n)))
            batch.push_back(byte);
    ASSERT_TRUE(m_Machine.Data().Push(batch));
    ASSERT_TRUE(ProcessUntil([&] { return TypeIn()->ResultRows() == 2; }));
    EXPECT_EQ(grid->Text(1, 6), "");
    EXPECT_EQ(grid->item(1, 7)->background().color(), QColor(255, 0, 0));
    EXPECT_EQ(grid->Text(2, 6), "3");
    EXPECT_EQ(grid->Text(2, 7), "CD10000003");
}

TEST_F(NotePages, LearningButtonsShowTheMachinesResults)
{
    {
        std::lock_guard lock(m_Machine.state.lock);
        m_Machine.state.adaptiveLearning = {};
        m_Machine.state.adaptiveLearning[16] = 5;  // w4 = 5: the first training done
        m_Machine.state.adaptiveLearning[8] = 1;   // w2 = 1, w5 = 0: failed the third way
    }
    // The link-up steps (device status, scheme) are done first.
    ASSERT_TRUE(ProcessUntil([&] { return m_Frame->Core().Data().SchemeResult() == 1; }));
    m_Frame->View()->ChooseTab(tab::kRunCash);
    RunCash()->AdaptiveButton()->click();
    EXPECT_EQ(RunCash()->Indicator(0)->State(), 4);
    ASSERT_TRUE(ProcessUntil([&] {
        return RunCash()->Indicator(0)->State() == 0 && RunCash()->Indicator(1)->State() == 3
            && RunCash()->Indicator(2)->State() == 1;
    }));
    EXPECT_EQ(RunCash()->MakerEdit()->text(), "新加坡");
}

}  // namespace
}  // namespace ostrevan
