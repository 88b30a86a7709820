#pragma once
// Answers the modal windows that a test opens. A timer watches for the active
// modal widget; each new one gets the next answer of the queue. A modal window
// for which no answer is left is recorded as unexpected and closed, so that a
// test fails instead of hanging.
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <deque>
#include <vector>
#include <functional>

// What a message box showed.
struct TBoxSeen {
  QString Title;
  QString Text;
  QMessageBox::Icon Icon = QMessageBox::NoIcon;
  int Buttons = 0;
  QString ButtonText;
};

class TModalAnswers : public QObject {
public:
  using Answer = std::function<void(QWidget*)>;

  TModalAnswers() {
    Timer.setInterval(10);
    connect(&Timer, &QTimer::timeout, this, &TModalAnswers::Poll);
    Timer.start();
  }

  void Add(Answer answer) { Queue.push_back(std::move(answer)); }

  // Records the box and presses its only button.
  void AddBoxOk() {
    Add([this](QWidget* widget) {
      auto* box = qobject_cast<QMessageBox*>(widget);
      if (!box) {
        Unexpected++;
        CloseWidget(widget);
        return;
      }
      TBoxSeen seen;
      seen.Title = box->windowTitle();
      seen.Text = box->text();
      seen.Icon = box->icon();
      seen.Buttons = static_cast<int>(box->buttons().size());
      if (!box->buttons().isEmpty())
        seen.ButtonText = box->buttons().constFirst()->text();
      Boxes.push_back(seen);
      if (QAbstractButton* ok = box->button(QMessageBox::Ok))
        ok->click();
      else
        box->reject();
    });
  }

  int Count() const { return static_cast<int>(Boxes.size()); }

  QList<TBoxSeen> Boxes;
  int Unexpected = 0;

private:
  static void CloseWidget(QWidget* widget) {
    if (auto* dialog = qobject_cast<QDialog*>(widget))
      dialog->reject();
    else
      widget->close();
  }

  void Poll() {
    // A window that was answered and is still open is not answered again;
    // once it has been hidden, showing it again counts as a new window.
    std::erase_if(Handled, [](const QPointer<QWidget>& w) { return !w || !w->isVisible(); });
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible() ||
        std::find(Handled.begin(), Handled.end(), modal) != Handled.end())
      return;
    Handled.emplace_back(modal);
    if (Queue.empty()) {
      Unexpected++;
      CloseWidget(modal);
      return;
    }
    Answer answer = std::move(Queue.front());
    Queue.pop_front();
    QPointer<QWidget> answered(modal);
    answer(modal);
    // Closed by the answer: it may be shown again before the next poll.
    if (!answered || !answered->isVisible())
      std::erase(Handled, answered);
  }

  QTimer Timer;
  std::deque<Answer> Queue;
  std::vector<QPointer<QWidget>> Handled;
};
