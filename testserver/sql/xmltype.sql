-- XMLTYPE values: documents held as CLOBs (SYS.XMLTYPE of the type catalogue
-- names ora.clob as its PostgreSQL type); XMLTYPE(text) checks that the text
-- is XML.
SET search_path = ora, oracle, pg_catalog, public;

CREATE FUNCTION sys.xmltype(doc text) RETURNS ora.clob LANGUAGE plpgsql IMMUTABLE AS $$
BEGIN
    IF doc IS NULL THEN RETURN NULL; END IF;
    PERFORM CAST(doc AS xml);
    RETURN CAST(doc AS ora.clob);
EXCEPTION WHEN invalid_xml_content OR invalid_xml_document THEN
    PERFORM ora.raise(31011, 'XML parsing failed');
    RETURN NULL;
END $$;
