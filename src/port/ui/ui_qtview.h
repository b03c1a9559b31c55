// Internal to the Qt back end: the widgets that show the window model.  Used
// only on the toolkit's thread.  Widgets never hold state of their own that
// the model lacks: they are rebuilt or refreshed from the window table, and
// input goes back as state changes and posted messages.
#pragma once
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <unordered_map>

#include "port/ui/ui_qt.h"
#include "port/ui/ui_window.h"

namespace port::ui {

class QtViews final : public QObject {
public:
  ~QtViews() override;
  void Build(Hwnd window);
  void Refresh(Hwnd window, Change what);
  void Drop(Hwnd window);
  void ShowBox(Hwnd box);
  QWidget *Widget(Hwnd window) const;
  uint32_t PaintCount(Hwnd window) const;
  bool LabelFit(Hwnd label, QtLabelFit *fit) const;

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  QWidget *MakeControl(const WindowState &control, Hwnd dialog, QWidget *parent);
  void Apply(QWidget *widget, const WindowState &state, Change what);

  std::unordered_map<Hwnd, QPointer<QWidget>> widgets_;  // top-levels and controls
  std::unordered_map<Hwnd, uint32_t> paints_;
};

}  // namespace port::ui
