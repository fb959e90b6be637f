// Definitions bound to the fields of FXFields.
public class FXBound extends FX
{
    public FXBound()
    {
        Sequence("Bound");
        Expl();
        Position();
        v(10, 20, 30);
        vDyn("fX", "Missing", "Missing");
        BlendModeDyn("iBlend");
        Alpha();
        vDyn("iBlend");
        ExecuteFXDyn("sTarget");
        Blind("BoundBlind");
        BlindColor();
        v(0.5, 0.5, 0.5, 0.5);
        vDyn("fX", "fY", "fZ", "Missing");
        Rain("BoundRain");
        DirVariationDyn("fX", "fY", "fZ");
    }
}
