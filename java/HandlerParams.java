// Arguments of a handler that Java calls by name; games subclass it with their own fields.
public class HandlerParams
{
}
