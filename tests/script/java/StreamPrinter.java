// Four threads printing at once to System.err and System.out: lines far longer than an entry of
// crash.log, lines printed in pieces, and short ones.
public class StreamPrinter
{
    static final int Threads = 4;

    public static void Print() throws InterruptedException
    {
        Thread[] threads = new Thread[Threads];
        for (int t = 0; t < Threads; ++t)
        {
            final int number = t;
            threads[t] = new Thread(() -> PrintLines(number), "printer " + t);
            threads[t].start();
        }
        for (Thread thread : threads)
            thread.join();
    }

    static void PrintLines(int t)
    {
        for (int i = 0; i < 3; ++i)
        {
            // 40 kB and 1 MB: several writes of the stream each.
            System.err.println("T" + t + " " + i + " " + "L".repeat(i == 2 ? 1000000 : 40000) + "BAR");
            System.out.print("T" + t + " out " + i);
            System.out.print(" in pieces");
            System.out.println(" ends here");
            System.err.println("T" + t + " short " + i);
        }
    }
}
