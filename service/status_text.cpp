/*
 * Builds the single status line for the service from the outcomes of a check pass. DriveText turns
 * a drive's figures into a sentence, the next check time follows, and each alert that is on and
 * holds adds "; alert: " and its cleaned text. With several outcomes, Badness ranks them so that
 * only the worst drive's sentence is shown, while the alerts of every outcome are still appended.
 */
#include "service/status_text.h"

#include <tuple>

#include "text/size_text.h"
#include "text/text_helpers.h"

namespace kelvra {
namespace {

// Bytes as GiB with one decimal, "45.2 GiB", as the pages round them.
std::string GiBText(int64_t bytes) { return UnitSizeText(bytes, 30, "GiB"); }

void AddAlert(const AlertOutlook& alert, std::string* text) {
  // An alert counts only when it is both switched on and holds; cleaning its text keeps a control
  // character from breaking the one-line status.
  if (alert.On && alert.Holds) *text += "; alert: " + CleanText(alert.Text);
}

void AddAlerts(const PassOutlook& outlook, std::string* text) {
  AddAlert(outlook.Usage, text);
  AddAlert(outlook.FillAlert, text);
  AddAlert(outlook.HourlyAlert, text);
}

bool Measured(const PassFigures& figures) {
  // A negative total, free or current total marks a figure that could not be read, so the drive
  // ranks as unmeasured.
  return !figures.Drive.empty() && figures.Total >= 0 && figures.Free >= 0 && figures.TotalNow >= 0;
}

bool AnyAlert(const PassOutlook& outlook) {
  for (const AlertOutlook* alert : {&outlook.Usage, &outlook.FillAlert, &outlook.HourlyAlert})
    if (alert->On && alert->Holds) return true;
  return false;
}

// Where a drive stands among others: higher is worse.
std::tuple<bool, bool, int64_t> Badness(const PassOutcome& outcome) {
  // Tuples compare left to right and false sorts below true, so an unmeasured drive outranks any
  // alerting one, and alerting outranks any percentage: (false, false, 90) < (false, true, 10) <
  // (true, false, 0).
  return {!Measured(outcome.Figures), AnyAlert(outcome.Outlook), outcome.Figures.Percent};
}

// "Drive C: 45.2 GiB of 100.0 GiB used (45%)", or why there is no figure.
std::string DriveText(const PassFigures& figures) {
  std::string text;
  if (figures.Drive.empty()) {
    text = "No drive to check";
  } else if (figures.NotMounted) {
    text = "Drive " + CleanText(figures.Drive) + ": not mounted";
  } else if (figures.Total < 0 || figures.Free < 0 || figures.TotalNow < 0) {
    text = "Drive " + CleanText(figures.Drive) + ": not measured";
  } else {
    text = "Drive " + CleanText(figures.Drive) + ": " + GiBText(figures.Used) + " of " +
           GiBText(figures.TotalNow) + " used (" + std::to_string(figures.Percent) + "%)";
  }
  return text;
}

}  // namespace

std::string ServiceStatusText(const PassOutcome& outcome, TDateTime next_check) {
  std::string text = DriveText(outcome.Figures);
  text += "; next check at " + FormatDateTime("hh:nn:ss", next_check);
  AddAlerts(outcome.Outlook, &text);
  return text;
}

std::string ServiceStatusText(const std::vector<PassOutcome>& outcomes, TDateTime next_check) {
  // A default-built outcome stands in for no pass, so an empty list still yields a full status
  // line.
  if (outcomes.empty()) return ServiceStatusText(PassOutcome(), next_check);
  if (outcomes.size() == 1) return ServiceStatusText(outcomes.front(), next_check);
  const PassOutcome* worst = &outcomes.front();
  for (const PassOutcome& outcome : outcomes)
    if (Badness(outcome) > Badness(*worst)) worst = &outcome;
  std::string text = std::to_string(outcomes.size()) +
                     " drives; worst: " + DriveText(worst->Figures) + "; next check at " +
                     FormatDateTime("hh:nn:ss", next_check);
  // The alert texts name their drive.
  for (const PassOutcome& outcome : outcomes) AddAlerts(outcome.Outlook, &text);
  return text;
}

}  // namespace kelvra
