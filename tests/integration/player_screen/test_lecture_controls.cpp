// The lecture controls' own rules against a real libmpv player: the volume chip (mute memory, the
// boosted look, presets, the 0.5 tolerance, the stereo toggle's "audio-channels" and "af"), the speed
// chip (labels, the 0.01 tolerance, "speed"), the account text's moves, and the page's time and
// volume texts.

#include "screen_env.h"

#include "player/media_player.h"
#include "player/mpv_library.h"
#include "screens/lecture/speed_control_state.h"
#include "screens/lecture/lecture_format.h"
#include "screens/lecture/video_player_screen_state.h"
#include "screens/lecture/volume_control_state.h"
#include "core/settings.h"
#include "support/await_task.h"
#include "support/player_plugins.h"
#include "widgets/drm_watermark_state.h"
#include "widgets/shell_overlay.h"

#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>

#include <mpv/client.h>

#include <cmath>
#include <memory>

using namespace velcarion;
using namespace velcarion::test;

namespace {

// Sets the volume as another control would and waits until the player has reported it.
void volumeFromElsewhere(MediaPlayer *player, double volume)
{
    // The task is kept in a named local rather than awaited; the wait below watches the player's
    // reported volume instead of the task.
    Task<void> setting = player->setVolume(volume);
    // libmpv keeps the volume as a float.
    QTRY_VERIFY(std::abs(player->volume() - volume) < 1e-4);
}

} // namespace

// Each test runs against its own MediaPlayer, made in init and disposed in cleanup; the chips
// under test are built on it within the test.
class LectureControlsTest : public QObject {
    Q_OBJECT

private:
    // Created in init and released in cleanup, so no volume, speed or filter setting carries from
    // one test row into the next.
    std::unique_ptr<MediaPlayer> player;

    // A chip on the player, which starts at v.
    std::unique_ptr<VolumeControlState> volumeChip(double v)
    {
        // The volume is set and confirmed before the chip is attached, so the chip's first
        // reading, which volumeLook checks, is v.
        volumeFromElsewhere(player.get(), v);
        auto chip = std::make_unique<VolumeControlState>();
        chip->setPlayer(player.get());
        return chip;
    }

private slots:
    void init()
    {
        player = std::make_unique<MediaPlayer>();
        // A null handle means libmpv did not start; startError supplies the reason for the failure
        // message.
        QVERIFY2(player->handle(), qPrintable(player->startError()));
        // Raises libmpv's volume ceiling so that the boosted rows (up to 200) and the 150 preset
        // are accepted.
        awaitTask(player->setStringProperty(QStringLiteral("volume-max"), QStringLiteral("200")));
    }

    void cleanup()
    {
        // Disposal is awaited before the pointer is dropped, so this player has shut down before
        // the next init makes a new one.
        awaitTask(player->dispose());
        player.reset();
    }

    void volumeLook_data()
    {
        QTest::addColumn<double>("volume");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<int>("percent");
        QTest::addColumn<bool>("boosted");
        QTest::addColumn<QString>("tooltip");
        QTest::addColumn<QString>("muteIcon");
        // Percent is rounded (49.9 reads 50, 99.5 reads 100), but boosted follows the raw value:
        // 100.4 reads 100 and is still boosted. The icon turns at 50 (49.9 is volume_down), and
        // muteIcon is volume_up for any nonzero volume.
        QTest::newRow("0") << 0.0 << "volume_off" << 0 << false << "Volume: 0%" << "volume_off";
        QTest::newRow("49.9") << 49.9 << "volume_down" << 50 << false << "Volume: 50%" << "volume_up";
        QTest::newRow("50") << 50.0 << "volume_up" << 50 << false << "Volume: 50%" << "volume_up";
        QTest::newRow("99.5 reads 100, not boosted") << 99.5 << "volume_up" << 100 << false << "Volume: 100%" << "volume_up";
        QTest::newRow("100.4 reads 100, boosted") << 100.4 << "volume_up" << 100 << true << "Volume: 100% (Boosted)"
                                                  << "volume_up";
        QTest::newRow("200") << 200.0 << "volume_up" << 200 << true << "Volume: 200% (Boosted)" << "volume_up";
    }
    void volumeLook()
    {
        QFETCH(double, volume);
        QFETCH(QString, icon);
        QFETCH(int, percent);
        QFETCH(bool, boosted);
        QFETCH(QString, tooltip);
        QFETCH(QString, muteIcon);
        auto chip = volumeChip(volume);
        // A 1e-4 tolerance, since libmpv stores the volume as a float.
        QVERIFY(std::abs(chip->volume() - volume) < 1e-4);
        QCOMPARE(chip->icon(), icon);
        QCOMPARE(chip->percent(), percent);
        QCOMPARE(chip->boosted(), boosted);
        QCOMPARE(chip->tooltip(), tooltip);
        QCOMPARE(chip->muteIcon(), muteIcon);
    }

    // Mute remembers the volume at the last mute only; slider moves leave the memory alone.
    void muteMemory()
    {
        auto chip = volumeChip(150);
        // The first mute stores 150 and sets 0 on both the chip and libmpv.
        chip->toggleMute();
        QCOMPARE(chip->volume(), 0.0);
        QTRY_COMPARE(mpvString(player.get(), "volume").toDouble(), 0.0);
        // Moving the slider to 80 and then to 0 leaves the stored 150 in place, so the next toggle
        // brings back 150, not 80.
        chip->setVolume(80);
        chip->setVolume(0);
        chip->toggleMute();
        QCOMPARE(chip->volume(), 150.0);
        QTRY_COMPARE(mpvString(player.get(), "volume").toDouble(), 150.0);

        // First press while the slider already sits at 0: back to 100.
        auto fresh = volumeChip(100);
        // This chip has never been muted, so the toggle has no stored volume to return to.
        fresh->setVolume(0);
        fresh->toggleMute();
        QCOMPARE(fresh->volume(), 100.0);
        QTRY_COMPARE(mpvString(player.get(), "volume").toDouble(), 100.0);
    }

    void presetsAndTolerance()
    {
        auto chip = volumeChip(100);
        chip->applyPreset(150);
        QTRY_COMPARE(mpvString(player.get(), "volume").toDouble(), 150.0);
        // Only the boosted preset carries the ⚡ mark: 150 has it and 100 does not.
        QCOMPARE(VolumeControlState::presetLabel(150), QStringLiteral("150%⚡"));
        QCOMPARE(VolumeControlState::presetLabel(100), QStringLiteral("100%"));

        // 148.5 is 1.5 below the preset and keeps it lit; 152 is 2 above and turns it off.
        chip->setVolume(148.5);
        QVERIFY(chip->isPresetLit(150));
        chip->setVolume(152);
        QVERIFY(!chip->isPresetLit(150));

        // Another control moves the volume: within 0.5 nothing changes, beyond it the chip follows.
        chip->setVolume(100);
        // The wait comes before the spy is made, so the chip's own move to 100 is not counted as a
        // change.
        QTRY_COMPARE(player->volume(), 100.0);
        QSignalSpy changes(chip.get(), &VolumeControlState::volumeChanged);
        volumeFromElsewhere(player.get(), 100.4);
        QCOMPARE(chip->volume(), 100.0);
        QCOMPARE(changes.size(), 0);
        volumeFromElsewhere(player.get(), 100.6);
        // On failure, the 'g', 10 format prints the chip's value in full, so a near miss is
        // visible.
        QTRY_VERIFY2(std::abs(chip->volume() - 100.6) < 1e-4, qPrintable(QString::number(chip->volume(), 'g', 10)));
    }

    // A change the player refuses is told in a snack bar that names it, and the chip goes back to
    // the player's value.
    void refusedChange_data()
    {
        QTest::addColumn<bool>("volume"); // the volume chip, or the speed chip
        QTest::addColumn<double>("asked");
        QTest::addColumn<QString>("refused");
        QTest::addColumn<double>("kept");
        // Kept is the value both chips start from: volume 100 from volumeChip, speed 1.0 as a new
        // player's rate.
        QTest::newRow("volume -5: libmpv refuses") << true << -5.0 << "The volume could not be set to -5%." << 100.0;
        QTest::newRow("speed 0: the player refuses") << false << 0.0 << "The speed could not be set to 0.0x." << 1.0;
    }
    void refusedChange()
    {
        QFETCH(bool, volume);
        QFETCH(double, asked);
        QFETCH(QString, refused);
        QFETCH(double, kept);
        auto volumeState = volumeChip(100);
        SpeedControlState speedState;
        speedState.setPlayer(player.get());
        // The overlay is a singleton. Argument 0 of each emission is the message, and argument 1
        // is its colour.
        QSignalSpy snackBars(ShellOverlay::instance(), &ShellOverlay::snackBarRequested);
        if (volume)
            volumeState->setVolume(asked);
        else
            speedState.choose(asked);
        QTRY_COMPARE(snackBars.size(), 1);
        // The first line names the refused value, and the second carries the player's own reason,
        // so only its start is compared.
        const QStringList lines = snackBars[0][0].toString().split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[0], refused);
        QVERIFY2(lines[1].startsWith(QStringLiteral("The player refused it (")), qPrintable(lines[1]));
        QCOMPARE(snackBars[0][1].value<QColor>(), ShellOverlay::failureColor());
        if (volume)
            QTRY_COMPARE(volumeState->volume(), kept);
        else
            QTRY_COMPARE(speedState.rate(), kept);
        // The player keeps its old value too, not only the chip.
        QCOMPARE(volume ? player->volume() : player->rate(), kept);
    }

    // The stereo toggle sets "audio-channels" and empties "af"; the loudness toggle changes only its label.
    void audioToggles()
    {
        auto chip = volumeChip(100);
        // Stereo and a filter are set beforehand, so the checks below can see which of the two
        // properties each toggle leaves or changes.
        awaitTask(player->setStringProperty(QStringLiteral("audio-channels"), QStringLiteral("stereo")));
        awaitTask(player->setStringProperty(QStringLiteral("af"), QStringLiteral("lavfi=[volume=2]")));

        // After this toggle, af is found empty while audio-channels stays at stereo.
        chip->toggleLoudness();
        QCOMPARE(chip->loudnessLabel(), QStringLiteral("Loudness Booster: Off"));
        QTRY_COMPARE(mpvString(player.get(), "af"), QString());
        QCOMPARE(mpvString(player.get(), "audio-channels"), QStringLiteral("stereo"));

        // Stereo off writes "auto-safe" to audio-channels, and on writes "stereo" back.
        chip->toggleStereo();
        QCOMPARE(chip->stereoLabel(), QStringLiteral("Dual Stereo (Both Ears): Off"));
        QTRY_COMPARE(mpvString(player.get(), "audio-channels"), QStringLiteral("auto-safe"));
        chip->toggleStereo();
        QCOMPARE(chip->stereoLabel(), QStringLiteral("Dual Stereo (Both Ears): On"));
        QTRY_COMPARE(mpvString(player.get(), "audio-channels"), QStringLiteral("stereo"));

        // A second chip (the fullscreen one) starts with both toggles on and its own mute memory.
        auto second = volumeChip(120);
        // A chip made at 120 starts with both toggles on and a stored volume of 100, whatever the
        // first chip holds. The first chip's loudness stays off, so each chip keeps its own toggle
        // state.
        QVERIFY(second->dualStereo());
        QVERIFY(second->loudnessBooster());
        QCOMPARE(second->volumeBeforeMute(), 100.0);
        QVERIFY(!chip->loudnessBooster());
    }

    void speedLabels_data()
    {
        QTest::addColumn<double>("speed");
        QTest::addColumn<QString>("label");
        QTest::newRow("1") << 1.0 << "1.0x";
        QTest::newRow("2") << 2.0 << "2.0x";
        QTest::newRow("1.25") << 1.25 << "1.25x";
        QTest::newRow("0.75") << 0.75 << "0.75x";
        // Labels show at least one decimal and up to two: 1 gives 1.0x, 1.25 gives 1.25x, 1.5
        // gives 1.5x. 1.1 is labelled the same way although it is not in the offered list.
        QTest::newRow("1.1, not offered") << 1.1 << "1.1x";
        QTest::newRow("1.5") << 1.5 << "1.5x";
    }
    void speedLabels()
    {
        QFETCH(double, speed);
        QFETCH(QString, label);
        QCOMPARE(SpeedControlState::speedLabel(speed), label);
    }

    void speedChoiceAndTolerance()
    {
        SpeedControlState chip;
        chip.setPlayer(player.get());
        // A chip attached to a new player reads the default speed of 1.0.
        QCOMPARE(chip.label(), QStringLiteral("1.0x"));
        QVERIFY(chip.isCurrent(1.0));

        chip.choose(2.0);
        QCOMPARE(chip.label(), QStringLiteral("2.0x"));
        QVERIFY(chip.isCurrent(2.0));
        QTRY_COMPARE(mpvString(player.get(), "speed").toDouble(), 2.0);

        chip.choose(1.25);
        QTRY_COMPARE(player->rate(), 1.25);
        QSignalSpy changes(&chip, &SpeedControlState::rateChanged);
        // 1.255 is within 0.01 of the chosen 1.25, so the chip keeps 1.25 and emits no
        // rateChanged.
        Task<void> close = player->setRate(1.255);
        QTRY_COMPARE(player->rate(), 1.255);
        QCOMPARE(chip.rate(), 1.25);
        QCOMPARE(changes.size(), 0);
        // 1.5 is beyond the tolerance, so the chip takes the player's rate.
        Task<void> further = player->setRate(1.5);
        QTRY_COMPARE(chip.rate(), 1.5);

        // A chip made now (the fullscreen one) starts from the player's speed.
        SpeedControlState second;
        second.setPlayer(player.get());
        QCOMPARE(second.label(), QStringLiteral("1.5x"));
        Task<void> odd = player->setRate(1.1);
        QTRY_COMPARE(second.label(), QStringLiteral("1.1x"));
        // 1.1 is not among speeds(), so no offered entry is marked current.
        for (double offered : second.speeds())
            QVERIFY(!second.isCurrent(offered));
    }

    // Every move keeps the line inside its ranges; too small an area never moves it.
    void watermarkRanges_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("height");
        QTest::addColumn<bool>("moves");
        QTest::addColumn<double>("leftSpan");
        QTest::addColumn<double>("topSpan");
        // At 640x360 the left edge lands in [16, 336) and the top in [20, 320). At 325x65 both
        // ranges are 10 wide. With a height of 60 or a width of 120, the line stays at 30, 30.
        QTest::newRow("640x360") << 640.0 << 360.0 << true << 320.0 << 300.0;
        QTest::newRow("325x65: the minimum spans") << 325.0 << 65.0 << true << 10.0 << 10.0;
        QTest::newRow("800x60: too low") << 800.0 << 60.0 << false << 0.0 << 0.0;
        QTest::newRow("120x600: too narrow") << 120.0 << 600.0 << false << 0.0 << 0.0;
    }
    void watermarkRanges()
    {
        QFETCH(double, width);
        QFETCH(double, height);
        QFETCH(bool, moves);
        QFETCH(double, leftSpan);
        QFETCH(double, topSpan);
        DrmWatermarkState watermark;
        QSignalSpy moved(&watermark, &DrmWatermarkState::positionChanged);
        watermark.setAreaSize(width, height);
        QCOMPARE(watermark.left(), 30.0); // the move waits for the frame to end
        if (moves)
            QTRY_COMPARE(moved.size(), 1);
        // Row 0 checks the position set by the timer's move; each later pass draws a new one with
        // randomizePosition, giving 300 samples in all.
        for (int i = 0; i < 300; ++i) {
            if (i > 0)
                watermark.randomizePosition();
            if (!moves) {
                QCOMPARE(watermark.left(), 30.0);
                QCOMPARE(watermark.top(), 30.0);
                continue;
            }
            // The ranges are half-open: the lower bound can be reached and the upper one cannot.
            QVERIFY2(watermark.left() >= 16 && watermark.left() < 16 + leftSpan, qPrintable(QString::number(watermark.left())));
            QVERIFY2(watermark.top() >= 20 && watermark.top() < 20 + topSpan, qPrintable(QString::number(watermark.top())));
        }
        if (!moves)
            QCOMPARE(moved.size(), 0);
    }

    // 300 x 200 is the size assumed at start: no move until the first tick.
    void watermarkStartSize()
    {
        DrmWatermarkState watermark;
        QSignalSpy moved(&watermark, &DrmWatermarkState::positionChanged);
        // Resizing to 300x200 and then to 0x0 causes no move within 50 ms; the first move comes
        // from the timer, within one period plus a 2 s margin.
        watermark.setAreaSize(300, 200);
        watermark.setAreaSize(0, 0);
        QTest::qWait(50);
        QCOMPARE(moved.size(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(moved.size(), 1, DrmWatermarkState::movePeriodMs + 2000);
        // From the 300x200 size the left range is 10 wide: [16, 26).
        QVERIFY(watermark.left() >= 16 && watermark.left() < 26);
    }

    void watermarkText()
    {
        DrmWatermarkState watermark;
        // With no text set, the displayed text is the fallback from Settings.
        QCOMPARE(watermark.displayText(), Settings::get().watermarkFallbackText);
        watermark.setText(QStringLiteral("student@velcarion.test"));
        QCOMPARE(watermark.displayText(), QStringLiteral("student@velcarion.test"));
    }

    void pageTexts_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("timeLabel");
        QTest::addColumn<QString>("sheetLabel");
        // Fractions are dropped (59.9 shows 00:59). From 3600, formatDuration switches to H:MM:SS,
        // while minutesSeconds keeps counting minutes: 3725 gives 1:02:05 and 62:05, and 37230
        // gives 10:20:30 and 620:30.
        QTest::newRow("0") << 0.0 << "00:00" << "00:00";
        QTest::newRow("59.9") << 59.9 << "00:59" << "00:59";
        QTest::newRow("65.9") << 65.9 << "01:05" << "01:05";
        QTest::newRow("3599") << 3599.0 << "59:59" << "59:59";
        QTest::newRow("3600") << 3600.0 << "1:00:00" << "60:00";
        QTest::newRow("3725") << 3725.0 << "1:02:05" << "62:05";
        QTest::newRow("37230") << 37230.0 << "10:20:30" << "620:30";
    }
    void pageTexts()
    {
        QFETCH(double, seconds);
        QFETCH(QString, timeLabel);
        QFETCH(QString, sheetLabel);
        QCOMPARE(LectureFormat::formatDuration(seconds), timeLabel);
        QCOMPARE(LectureFormat::minutesSeconds(seconds), sheetLabel);
    }

    void overviewVolumeTexts_data()
    {
        QTest::addColumn<double>("volume");
        QTest::addColumn<QString>("readout");
        // volumeText rounds the value (49.5 gives 50%) and adds "(Boost)" for any raw value above
        // 100, including 100.4. presetText puts a space before ⚡, which presetLabel does not.
        QTest::newRow("100") << 100.0 << "100%";
        QTest::newRow("100.4") << 100.4 << "100% (Boost)";
        QTest::newRow("150") << 150.0 << "150% (Boost)";
        QTest::newRow("49.5") << 49.5 << "50%";
    }
    void overviewVolumeTexts()
    {
        QFETCH(double, volume);
        QFETCH(QString, readout);
        QCOMPARE(LectureFormat::volumeText(volume), readout);
        QCOMPARE(LectureFormat::presetText(200), QStringLiteral("200% ⚡"));
        QCOMPARE(LectureFormat::presetText(50), QStringLiteral("50%"));
    }
};

VELCARION_SCREEN_TEST_MAIN(LectureControlsTest)

#include "test_lecture_controls.moc"
