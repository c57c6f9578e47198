#pragma once

#include <QWidget>

#include "system/Image.h"

class QPaintEvent;

// Shows one image at its size in points, centred, drawn each time the view paints, so a
// drawn image is as sharp as the surface it paints on allows (a 2x screen, a 2x snapshot).
class ImageView : public QWidget {
  Q_OBJECT

 public:
  explicit ImageView(QWidget* parent = nullptr);
  ~ImageView() override;

  const Image& image() const { return image_; }
  void setImage(const Image& image);
  void clear() { setImage(Image()); }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Image image_;
};
