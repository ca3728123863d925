// Placeholder host; the real start-up replaces it.
#include <QApplication>
int main(int argc, char **argv)
{
    QApplication a(argc, argv);
    return 0;
}
